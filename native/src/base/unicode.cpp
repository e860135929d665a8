#include "base/unicode.hpp"

#include <cstdint>
#include <cstring>
#include <limits>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include "base/panic.hpp"

namespace palvex {

namespace {

constexpr char32_t replacement_character = 0xFFFD;

// The six white-space characters below U+0080; every other ASCII byte is not white space.
constexpr bool is_ascii_space(unsigned char b) {
    return b == ' ' || (b >= '\t' && b <= '\r');
}

constexpr bool is_ascii_alnum(unsigned char b) {
    return (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
}

// Index of the first byte at or after `from` that is not ASCII, or the text's size.
// Eight bytes at a time: notes are mostly ASCII, and this loop is what every scan starts with.
std::size_t skip_ascii(std::string_view text, std::size_t from) {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t i = from;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (i < size && static_cast<unsigned char>(data[i]) < 0x80)
        ++i;
    return i;
}

// Decodes one sequence at the start of `s` (n > 0 bytes). Well-formed: the code point, and
// `length` its bytes. Ill-formed: -1, and `length` the bytes of its maximal subpart (at least
// one), the unit that the Unicode Standard replaces by one U+FFFD; the bounds below are its
// table of well-formed byte sequences.
inline std::int32_t decode_one(const unsigned char* s, std::size_t n, std::size_t& length) {
    const unsigned char lead = s[0];
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    std::size_t trail;
    unsigned char low = 0x80, high = 0xBF; // bounds of the first trail byte
    std::int32_t c;
    if (lead < 0xC2 || lead > 0xF4) {
        length = 1;
        return -1;
    } else if (lead < 0xE0) {
        trail = 1;
        c = lead & 0x1F;
    } else if (lead < 0xF0) {
        trail = 2;
        c = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // no overlongs
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else {
        trail = 3;
        c = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90; // no overlongs
        else if (lead == 0xF4)
            high = 0x8F; // nothing past U+10FFFF
    }
    std::size_t i = 1;
    for (; i <= trail; ++i) {
        if (i >= n || s[i] < low || s[i] > high) {
            length = i;
            return -1;
        }
        c = (c << 6) | (s[i] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    length = i;
    return c;
}

// The start of the sequence that ends right before `end`, not looking before `begin`; for
// valid UTF-8 this is the last character's lead byte.
std::size_t previous_start(const unsigned char* s, std::size_t begin, std::size_t end) {
    std::size_t j = end - 1;
    while (j > begin && end - j < 4 && (s[j] & 0xC0) == 0x80)
        --j;
    return j;
}

template <bool Lower> char ascii_case(unsigned char b) {
    if constexpr (Lower)
        return static_cast<char>(b + ((static_cast<unsigned char>(b - 'A') < 26u) << 5));
    else
        return static_cast<char>(b - ((static_cast<unsigned char>(b - 'a') < 26u) << 5));
}

// Eight ASCII bytes at once: each byte's high bit marks whether it lies in the range, and
// that bit shifted down to 0x20 flips its case.
template <bool Lower> std::uint64_t ascii_case_word(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t first = Lower ? 'A' : 'a';
    constexpr std::uint64_t last = Lower ? 'Z' : 'z';
    const std::uint64_t at_least_first = word + (0x80 - first) * ones;
    const std::uint64_t above_last = word + (0x7F - last) * ones;
    const std::uint64_t in_range = (at_least_first ^ above_last) & 0x8080808080808080ull;
    return Lower ? word | (in_range >> 2) : word & ~(in_range >> 2);
}

// `part` must be ASCII.
template <bool Lower> void append_ascii_case(std::string& out, std::string_view part) {
    const std::size_t at = out.size();
    const std::size_t size = part.size();
    // The size handed to the callback can exceed the one asked for (libstdc++ 12), so the
    // callback answers the length itself.
    out.resize_and_overwrite(at + size, [&](char* data, std::size_t) {
        char* dest = data + at;
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, part.data() + i, 8);
            word = ascii_case_word<Lower>(word);
            std::memcpy(dest + i, &word, 8);
        }
        for (; i < size; ++i)
            dest[i] = ascii_case<Lower>(static_cast<unsigned char>(part[i]));
        return at + size;
    });
}

template <bool Lower> void append_icu_case(std::string& out, std::string_view part) {
    if (part.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        panic("text too long for case mapping");
    icu::StringByteSink<std::string> sink(&out, static_cast<std::int32_t>(part.size()));
    UErrorCode error = U_ZERO_ERROR;
    const icu::StringPiece piece(part.data(), static_cast<std::int32_t>(part.size()));
    // "" is the root locale: no Turkish, Lithuanian or other language rules, whatever the
    // process's default locale is (nullptr would mean that default).
    if constexpr (Lower)
        icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, error);
    else
        icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, error);
    if (U_FAILURE(error)) panic(std::string("case mapping failed: ") + u_errorName(error));
}

// Case mapping whose only context rule in the root locale is Final_Sigma, which looks at the
// cased and case-ignorable characters around a sigma. ASCII white space is neither, so a text
// cut at ASCII white space maps piece by piece exactly as a whole; that lets the common
// all-ASCII pieces skip ICU.
template <bool Lower> std::string convert_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    if (skip_ascii(text, 0) == text.size()) {
        append_ascii_case<Lower>(out, text);
        return out;
    }
    std::size_t ascii_from = 0; // start of the ASCII pieces not yet mapped
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = i;
        bool ascii = true;
        while (j < text.size() && !is_ascii_space(static_cast<unsigned char>(text[j]))) {
            ascii = ascii && static_cast<unsigned char>(text[j]) < 0x80;
            ++j;
        }
        while (j < text.size() && is_ascii_space(static_cast<unsigned char>(text[j])))
            ++j;
        if (!ascii) {
            append_ascii_case<Lower>(out, text.substr(ascii_from, i - ascii_from));
            append_icu_case<Lower>(out, text.substr(i, j - i));
            ascii_from = j;
        }
        i = j;
    }
    append_ascii_case<Lower>(out, text.substr(ascii_from));
    return out;
}

} // namespace

bool is_white_space(char32_t c) {
    if (c < 0x80) return is_ascii_space(static_cast<unsigned char>(c));
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_letter_or_digit(char32_t c) {
    if (c < 0x80) return is_ascii_alnum(static_cast<unsigned char>(c));
    if (c > 0x10FFFF) return false;
    const auto code = static_cast<UChar32>(c);
    return u_isUAlphabetic(code) ||
           (U_GET_GC_MASK(code) & (U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK)) != 0;
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    for (;;) {
        i = skip_ascii(bytes, i);
        if (i == bytes.size()) return true;
        std::size_t length;
        if (decode_one(s + i, bytes.size() - i, length) < 0) return false;
        i += length;
    }
}

std::string decode_lossy(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string out;
    out.reserve(bytes.size() + 16);
    std::size_t copied = 0; // bytes before this are already in `out`
    std::size_t i = 0;
    for (;;) {
        i = skip_ascii(bytes, i);
        if (i == bytes.size()) break;
        std::size_t length;
        if (decode_one(s + i, bytes.size() - i, length) < 0) {
            out.append(bytes.data() + copied, i - copied);
            out.append("\xEF\xBF\xBD");
            copied = i + length;
        }
        i += length;
    }
    out.append(bytes.data() + copied, bytes.size() - copied);
    return out;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
    if (pos >= text.size()) return replacement_character; // nothing there to decode
    std::size_t length;
    const std::int32_t c = decode_one(reinterpret_cast<const unsigned char*>(text.data()) + pos,
                                      text.size() - pos, length);
    pos += length;
    return c < 0 ? replacement_character : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = replacement_character;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        const char bytes[] = {static_cast<char>(0xC0 | (c >> 6)),
                              static_cast<char>(0x80 | (c & 0x3F))};
        out.append(bytes, 2);
    } else if (c < 0x10000) {
        const char bytes[] = {static_cast<char>(0xE0 | (c >> 12)),
                              static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                              static_cast<char>(0x80 | (c & 0x3F))};
        out.append(bytes, 3);
    } else {
        const char bytes[] = {
            static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        out.append(bytes, 4);
    }
}

std::string_view trim(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end) {
        if (s[begin] < 0x80) {
            if (!is_ascii_space(s[begin])) break;
            ++begin;
            continue;
        }
        std::size_t length;
        const std::int32_t c = decode_one(s + begin, end - begin, length);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin += length;
    }
    while (end > begin) {
        if (s[end - 1] < 0x80) {
            if (!is_ascii_space(s[end - 1])) break;
            --end;
            continue;
        }
        const std::size_t start = previous_start(s, begin, end);
        std::size_t length;
        const std::int32_t c = decode_one(s + start, end - start, length);
        if (c < 0 || start + length != end || !u_isUWhiteSpace(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) {
    return trim(text).empty();
}

std::vector<std::string_view> split_words(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::vector<std::string_view> words;
    std::size_t word_start = 0;
    bool in_word = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 1;
        bool space;
        if (s[i] < 0x80) {
            space = is_ascii_space(s[i]);
        } else {
            const std::int32_t c = decode_one(s + i, text.size() - i, length);
            space = c >= 0 && u_isUWhiteSpace(c);
        }
        if (space && in_word) {
            words.push_back(text.substr(word_start, i - word_start));
            in_word = false;
        } else if (!space && !in_word) {
            word_start = i;
            in_word = true;
        }
        i += length;
    }
    if (in_word) words.push_back(text.substr(word_start));
    return words;
}

std::string to_lower(std::string_view text) {
    return convert_case<true>(text);
}
std::string to_upper(std::string_view text) {
    return convert_case<false>(text);
}

} // namespace palvex
