#include "notes/names.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/unicode.hpp"
#include "notes/file_io.hpp"
#include "notes/files.hpp"

namespace palvex::notes {

namespace {

constexpr std::size_t max_title_chars = 80;
constexpr std::size_t max_base_chars = 50;

bool is_tag_char(char32_t c) {
    return c == '-' || c == '_' || is_letter_or_digit(c);
}

bool has_letter_or_digit(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (is_letter_or_digit(next_code_point(text, i))) return true;
    return false;
}

// The first `count` characters of the text (all of it when shorter).
std::string_view first_chars(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t n = 0; n < count && end < text.size(); ++n)
        next_code_point(text, end);
    return text.substr(0, end);
}

// Whether the character before byte `pos` is white space, so that a word begins at `pos`.
bool word_starts_at(std::string_view text, std::size_t pos) {
    if (pos == 0) return true;
    const auto before = static_cast<unsigned char>(text[pos - 1]);
    if (before < 0x80) return is_white_space(before);
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    std::size_t end = start;
    const char32_t c = next_code_point(text, end);
    return end == pos && is_white_space(c);
}

// Device names that Windows reserves in every folder; a note named after one could not be
// opened or copied there, so such a base gets a prefix wherever it is made.
bool is_reserved_device_name(std::string_view base) {
    static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
    if (std::find(plain.begin(), plain.end(), base) != plain.end()) return true;
    return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
           base[3] >= '0' && base[3] <= '9';
}

} // namespace

Result<std::filesystem::path> note_path(const std::filesystem::path& folder,
                                        std::string_view name) {
    if (!detail::is_note_name(name)) return fail("That is not a note.");
    return folder / std::string(name);
}

std::string note_title(std::string_view text) {
    // Only line feeds end lines; a carriage return before one is white space and goes with the
    // trim.
    std::string_view line;
    for (std::size_t pos = 0;;) {
        const std::size_t feed = text.find('\n', pos);
        line = trim(text.substr(pos, feed == text.npos ? text.npos : feed - pos));
        if (!line.empty() || feed == text.npos) break;
        pos = feed + 1;
    }

    std::string title;
    for (std::string_view word : split_words(line)) {
        if (word.front() == '#') continue;
        if (!title.empty()) title += ' ';
        title += word;
    }
    if (title.empty()) {
        // A line of tags only, such as a Markdown heading "# Plans": the line itself titles it.
        const std::size_t hashes = std::min(line.find_first_not_of('#'), line.size());
        title = trim(line.substr(hashes));
    }
    if (title.empty()) return "untitled";
    title.resize(first_chars(title, max_title_chars).size());
    return title;
}

std::vector<std::string> note_tags(std::string_view text) {
    std::vector<std::string> tags;
    // Beyond a handful of tags, a set keeps a pathological note from costing quadratic time.
    std::unordered_set<std::string> seen;
    constexpr std::size_t linear_limit = 16;

    for (std::size_t pos = 0; (pos = text.find('#', pos)) != text.npos;) {
        if (!word_starts_at(text, pos)) {
            ++pos;
            continue;
        }
        const std::string_view word = tag_word(text.substr(pos + 1));
        pos += 1 + word.size();
        if (word.empty()) continue;
        std::string tag = to_lower(word);
        if (!has_letter_or_digit(tag)) continue;
        if (tags.size() < linear_limit) {
            if (std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
        } else {
            if (seen.empty()) seen.insert(tags.begin(), tags.end());
            if (!seen.insert(tag).second) continue;
        }
        tags.push_back(std::move(tag));
    }
    return tags;
}

std::string_view tag_word(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t next = end;
        if (!is_tag_char(next_code_point(text, next))) break;
        end = next;
    }
    return text.substr(0, end);
}

Result<std::string> create_from_text(const std::filesystem::path& folder, std::string_view text) {
    const std::string title = to_lower(note_title(text));

    std::string base;
    for (std::size_t i = 0; i < title.size();) {
        const std::size_t start = i;
        if (is_letter_or_digit(next_code_point(title, i)))
            base.append(title, start, i - start);
        else if (!base.empty() && base.back() != '-')
            base += '-'; // never a leading one: the base starts with a letter or digit
    }
    if (!base.empty() && base.back() == '-') base.pop_back();
    base.resize(first_chars(base, max_base_chars).size());
    if (!base.empty() && base.back() == '-') base.pop_back();

    if (base.empty()) base = "note";
    if (is_reserved_device_name(base)) base.insert(0, "note-");
    return create_unique(folder, base, text);
}

} // namespace palvex::notes
