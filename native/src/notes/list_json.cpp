#include "notes/list_json.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/unicode.hpp"

namespace palvex::notes {

namespace {

constexpr char32_t replacement_character = 0xFFFD;
constexpr std::string_view replacement_utf8 = "\xEF\xBF\xBD";

// The ASCII bytes a JSON string cannot hold as they are. DEL is not one of them: nlohmann
// escapes it only when asked for ASCII output.
constexpr bool needs_escape(unsigned char b) {
    return b < 0x20 || b == '"' || b == '\\';
}

// Whether any of eight bytes needs a look of its own: an escape, or a byte of a sequence that
// may be ill-formed. With every byte below 0x80, subtracting n from each sets a byte's high bit
// only when it lies below n or a byte below it did so first; so the high bits say exactly
// whether some byte is below 0x20, or is zero once XORed with a quote or a backslash.
constexpr bool any_needs_look(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t high = 0x8080808080808080ull;
    if (word & high) return true;
    const std::uint64_t below_space = word - 0x20 * ones;
    const std::uint64_t quote = (word ^ ('"' * ones)) - ones;
    const std::uint64_t backslash = (word ^ ('\\' * ones)) - ones;
    return ((below_space | quote | backslash) & high) != 0;
}

// The index of the first byte at or after `from` that needs a look, or the text's size.
// Eight bytes at a time: most of every string needs none.
std::size_t skip_plain(std::string_view text, std::size_t from) {
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (any_needs_look(word)) break;
    }
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80 || needs_escape(b)) break;
        ++i;
    }
    return i;
}

void append_escape(std::string& out, unsigned char b) {
    switch (b) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    constexpr char hex[] = "0123456789abcdef";
    const char escape[] = {'\\', 'u', '0', '0', hex[b >> 4], hex[b & 0xF]};
    out.append(escape, sizeof escape);
}

// Runs of bytes that need nothing go out whole; only escapes and ill-formed sequences cut them.
void append_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t copied = 0; // bytes before this are already in `out`
    std::size_t i = 0;
    while ((i = skip_plain(text, i)) < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.append(text, copied, i - copied);
            append_escape(out, b);
            copied = ++i;
            continue;
        }
        const std::size_t start = i;
        // An ill-formed sequence reads as U+FFFD, and a well-formed U+FFFD is written with the
        // same three bytes, so the two need not be told apart.
        if (next_code_point(text, i) == replacement_character) {
            out.append(text, copied, start - copied);
            out += replacement_utf8;
            copied = i;
        }
    }
    out.append(text, copied);
    out += '"';
}

void append_number(std::string& out, std::uint64_t value) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

} // namespace

std::string note_list_json(std::span<const NoteInfo> notes) {
    // The keys, the punctuation and the longest number of every record, and its strings as they
    // are: enough unless escapes or replacements lengthen them, which is rare.
    constexpr std::size_t record_frame =
        std::string_view(R"({"name":"","title":"","tags":[],"modified":},)").size() + 20;
    std::size_t size = 2;
    for (const NoteInfo& note : notes) {
        size += record_frame + note.name.size() + note.title.size();
        for (const std::string& tag : note.tags)
            size += tag.size() + 3;
    }
    std::string out;
    out.reserve(size);

    out += '[';
    for (const NoteInfo& note : notes) {
        if (&note != notes.data()) out += ',';
        out += R"({"name":)";
        append_string(out, note.name);
        out += R"(,"title":)";
        append_string(out, note.title);
        out += R"(,"tags":[)";
        for (const std::string& tag : note.tags) {
            if (&tag != note.tags.data()) out += ',';
            append_string(out, tag);
        }
        out += R"(],"modified":)";
        append_number(out, note.modified);
        out += '}';
    }
    out += ']';
    return out;
}

} // namespace palvex::notes
