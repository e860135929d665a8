/*
 * Checks the UTF-8 and Unicode text helpers against fixed tables and against ICU. The fixed cases
 * cover white-space and letter-or-digit properties, lossy decoding and validity, trimming and word
 * splitting, and full case mapping. The randomized tests build inputs from bytes or characters
 * chosen to hit edge cases, then compare the results with reference conversions built from ICU in
 * the root locale. Because the reference uses the root locale, language-specific rules never enter
 * the expected values. The one test that changes the process locale restores it right after the
 * two calls under test.
 */
#include "base/unicode.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace palvex {
namespace {

// Wraps append_utf8 so one code point can be compared as a string; as the round-trip test shows,
// surrogates and values past U+10FFFF come out as U+FFFD.
std::string utf8(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

// ICU's own whole-text conversions in the root locale: the reference for our piecewise ones.
std::string icu_lower(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}
std::string icu_upper(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// ICU's decoder replaces each maximal subpart by one U+FFFD, as the Unicode Standard recommends.
std::string icu_decode_lossy(const std::string& bytes, bool& valid) {
    std::string out;
    valid = true;
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT advances i past one maximal subpart and gives a negative c when it is
        // ill-formed. For "\xC0\xAF", 0xC0 can never start a sequence, so it is one subpart and
        // 0xAF another, giving two replacements.
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            valid = false;
            c = 0xFFFD;
        }
        append_utf8(out, static_cast<char32_t>(c));
    }
    return out;
}

TEST(UnicodeProperties, WhiteSpaceIsExactlyTheWhiteSpaceProperty) {
    const std::vector<char32_t> space = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,
                                         0x85,   0xA0,   0x1680, 0x2000, 0x2005, 0x200A,
                                         0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : space)
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    // Look like space, are not: zero-width space, byte-order mark, Mongolian vowel separator.
    const std::vector<char32_t> not_space = {0x00, 0x08,   0x0E,   0x1F,   'a',
                                             '#',  0x200B, 0xFEFF, 0x180E, 0x110000};
    // 0x110000 is past the last code point and must be answered false rather than treated as a
    // character.
    for (char32_t c : not_space)
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

// The accepted list reaches beyond ASCII: a superscript digit, a Roman numeral, an Arabic-Indic
// digit, and the combining mark 0x345. The combining marks 0x0301 and 0x0307 in the rejected list
// must not count.
TEST(UnicodeProperties, LettersAndDigitsOfEveryScript) {
    const std::vector<char32_t> yes = {'a',   'Z',  '0',  '9',  U'é', U'ж',
                                       U'会', U'²', U'Ⅻ', U'ß', U'٣', 0x345};
    for (char32_t c : yes)
        EXPECT_TRUE(is_letter_or_digit(c)) << std::hex << static_cast<unsigned>(c);
    const std::vector<char32_t> no = {'-',  '_',  '#',    ' ',    '!',    '@',     U'€',
                                      U'😀', U'·', 0x0301, 0x0307, 0xFEFF, 0x110000};
    for (char32_t c : no)
        EXPECT_FALSE(is_letter_or_digit(c)) << std::hex << static_cast<unsigned>(c);
}

struct DecodeCase {
    std::string bytes;
    std::string lossy;
};

// The validity check is derived from each case: the text is valid exactly when lossy decoding left
// it unchanged. In "\xE2\x82\xACx\xE2\x82", the trailing cut sequence is one subpart and yields
// one U+FFFD after "€x".
TEST(Utf8, IllFormedSequencesBecomeOneReplacementPerMaximalSubpart) {
    const std::string r = "\uFFFD";
    const std::vector<DecodeCase> cases = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xE4\xBC\x9A \xF0\x9F\x98\x80", "café 会 😀"},
        // The Unicode Standard's own example (chapter 3, "U+FFFD Substitution of Maximal
        // Subparts").
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + r + r + r + "b" + r + "c" + r + r + "d"},
        {"caf\xE9", "caf" + r},              // a lone Latin-1 byte
        {"\xEF\xBB", r},                     // a cut sequence is one subpart
        {"\xF0\x9F\x98", r},                 // likewise, four-byte
        {"\xC0\xAF", r + r},                 // overlong lead bytes are never a subpart
        {"\xE0\x80\xAF", r + r + r},         // overlong three-byte
        {"\xED\xA0\x80", r + r + r},         // a surrogate
        {"\xED\x9F\xBF", "\uD7FF"},          // the last scalar value before the surrogates
        {"\xF4\x8F\xBF\xBF", "\U0010FFFF"},  // the last scalar value
        {"\xF4\x90\x80\x80", r + r + r + r}, // past U+10FFFF
        {"\xF5\x80", r + r},
        {"\xFF\xFEx", r + r + "x"},
        {"\xE2\x82\xACx\xE2\x82", "€x" + r},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        // Labels each failure with the printed input bytes, since several cases differ only in
        // unprintable bytes.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(decode_lossy(c.bytes), c.lossy);
        // The embedded NUL case is built with an explicit length of 3, so the NUL is kept and must
        // pass through as valid text.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.lossy);
    }
}

TEST(Utf8, DecodingAgreesWithIcuOnRandomBytes) {
    // Bytes at the edges of every range of the well-formed table, mixed with ASCII runs long
    // enough to take the eight-byte fast path.
    const std::vector<unsigned char> alphabet = {
        0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
        0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    std::mt19937 random(20240611);
    for (int round = 0; round < 50000; ++round) {
        std::string bytes;
        // Each of up to 13 draws adds either nine 'x' bytes (one time in eight) or one byte from
        // the edge table.
        const int length = static_cast<int>(random() % 14);
        for (int i = 0; i < length; ++i) {
            if (random() % 8 == 0)
                bytes.append(9, 'x');
            else
                bytes.push_back(static_cast<char>(alphabet[random() % alphabet.size()]));
        }
        bool valid;
        const std::string expected = icu_decode_lossy(bytes, valid);
        // ASSERT stops the test at the first disagreement, so one failing input is printed instead
        // of thousands.
        ASSERT_EQ(decode_lossy(bytes), expected) << testing::PrintToString(bytes);
        ASSERT_EQ(is_valid_utf8(bytes), valid) << testing::PrintToString(bytes);
    }
}

TEST(Utf8, EveryScalarValueRoundTrips) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Jumps from 0xD800 to 0xE000, so the loop never encodes a surrogate, which is not a
        // scalar value.
        if (c == 0xD800) c = 0xE000;
        const std::string bytes = utf8(c);
        ASSERT_TRUE(is_valid_utf8(bytes)) << std::hex << static_cast<unsigned>(c);
        std::size_t pos = 0;
        // next_code_point must decode the code point back and consume exactly its bytes, leaving
        // pos at the end.
        ASSERT_EQ(next_code_point(bytes, pos), c);
        ASSERT_EQ(pos, bytes.size());
    }
    EXPECT_EQ(utf8(0xD800), "\uFFFD");
    EXPECT_EQ(utf8(0x110000), "\uFFFD");
}

TEST(Utf8, NextCodePointNeverRunsPastIllFormedText) {
    // The text ends inside a three-byte sequence: decoding must yield one U+FFFD and stop pos at
    // the size, not beyond it.
    const std::string bytes = "a\xE2\x82";
    std::size_t pos = 0;
    EXPECT_EQ(next_code_point(bytes, pos), U'a');
    EXPECT_EQ(next_code_point(bytes, pos), 0xFFFDu);
    EXPECT_EQ(pos, bytes.size());
}

struct WordsCase {
    std::string text;
    std::string trimmed;
    std::vector<std::string> words;
};

// Only leading and trailing white space is trimmed; inner white space such as U+00A0 stays in the
// trimmed text but still separates words. is_blank is expected exactly when trimming leaves
// nothing.
TEST(Words, TrimAndSplitAtUnicodeWhiteSpace) {
    const std::vector<WordsCase> cases = {
        {"", "", {}},
        {" \t\r\n ", "", {}},
        {"\u3000\u00A0\u2028", "", {}},
        {"one", "one", {"one"}},
        {"  two  words\n", "two  words", {"two", "words"}},
        {"\u3000Stra\u00DFe\u00A0ist\u0085hier\u2003",
         "Straße\u00A0ist\u0085hier",
         {"Straße", "ist", "hier"}},
        {"a\u200Bb \uFEFFc", "a\u200Bb \uFEFFc", {"a\u200Bb", "\uFEFFc"}}, // neither is white space
        {"\u00E9\u3000", "\u00E9", {"\u00E9"}},
        {"x\r", "x", {"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(trim(c.text), c.trimmed);
        EXPECT_EQ(is_blank(c.text), c.trimmed.empty());
        const auto words = split_words(c.text);
        EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), c.words);
    }
}

TEST(Words, IllFormedBytesAreNotWhiteSpace) {
    // A cut three-byte sequence and lone continuation bytes stay in place; only well-formed
    // white-space characters are trimmed.
    EXPECT_EQ(trim(" \xE3\x80 "), "\xE3\x80");
    EXPECT_EQ(trim("\x80\x80\x80\x80"), "\x80\x80\x80\x80");
    EXPECT_FALSE(is_blank("\xC2"));
}

struct CaseCase {
    std::string text;
    std::string lower;
    std::string upper;
};

// Full mappings may change length: U+0130 lowers to two code points and ß uppers to "SS". Final
// sigma depends on neighbours, and an apostrophe between letters keeps a capital sigma from being
// final.
TEST(CaseMapping, FullMappingsAndFinalSigmaWithoutLanguageRules) {
    const std::vector<CaseCase> cases = {
        {"", "", ""},
        {"Hello, World 42!", "hello, world 42!", "HELLO, WORLD 42!"},
        {"\u0130", "i\u0307", "\u0130"}, // one character becomes two
        {"Stra\u00DFe", "stra\u00DFe", "STRASSE"},
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2", "\u039F\u0394\u039F\u03A3"},
        {"\u039F\u0394\u039F\u03A3 \u03A3\u0391", "\u03BF\u03B4\u03BF\u03C2 \u03C3\u03B1",
         "\u039F\u0394\u039F\u03A3 \u03A3\u0391"},
        {"\u03A3", "\u03C3", "\u03A3"}, // alone it is not at the end of a word
        {"\u0391\u03A3.", "\u03B1\u03C2.", "\u0391\u03A3."},
        {"\u0391\u03A3'\u0391", "\u03B1\u03C3'\u03B1",
         "\u0391\u03A3'\u0391"},         // the apostrophe is case-ignorable
        {"I \u0131", "i \u0131", "I I"}, // no Turkish rules
        {"\u212A \u2126", "k \u03C9", "\u212A \u2126"},
        {"\uFB03", "\uFB03", "FFI"},
        {"ABC\xFF"
         "DEF",
         "abc\xFF"
         "def",
         "ABC\xFF"
         "DEF"}, // ill-formed bytes pass through
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(to_lower(c.text), c.lower);
        EXPECT_EQ(to_upper(c.text), c.upper);
    }
}

TEST(CaseMapping, AsciiMapsByteByByteAtEveryAlignment) {
    // Three copies of all 128 ASCII bytes, so each start offset still leaves a long run.
    std::string all;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 0x80; ++b)
            all.push_back(static_cast<char>(b));
    // Starting at offsets 0 to 8 moves every byte to each position relative to any eight-byte
    // chunking. The reference mapping adds or subtracts 32 only within A–Z and a–z.
    for (std::size_t start = 0; start < 9; ++start) {
        const std::string text = all.substr(start);
        std::string lower = text, upper = text;
        for (char& c : lower)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        for (char& c : upper)
            c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        EXPECT_EQ(to_lower(text), lower) << start;
        EXPECT_EQ(to_upper(text), upper) << start;
        // The same with one character that takes the text off the all-ASCII path.
        EXPECT_EQ(to_lower(text + " \u00C9"), lower + " \u00E9") << start;
    }
}

TEST(CaseMapping, ProcessLocaleDoesNotLeakIn) {
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode error = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr"), error);
    ASSERT_TRUE(U_SUCCESS(error));
    const std::string lower = to_lower("I \u0130 \u00C9I");
    const std::string upper = to_upper("i");
    // Restored before the checks, so a failing expectation cannot leave the Turkish locale set for
    // later tests.
    icu::Locale::setDefault(before, error);
    EXPECT_EQ(lower, "i i\u0307 \u00E9i");
    EXPECT_EQ(upper, "I");
}

// Each round joins 0 to 11 pieces chosen at random. The result must equal ICU's whole-text
// mapping, so any context the mapping splits across pieces shows up as a mismatch.
TEST(CaseMapping, PiecewiseMappingMatchesWholeTextMapping) {
    // Random texts built from the characters whose mapping depends on their neighbours or
    // changes length, separated by every kind of white space.
    const std::vector<std::string> pieces = {
        "a",      "Z",          "K",      " ",      "\t",     "\n",     "\r",     ".",
        "'",      ":",          "-",      "#",      "1",      "\u03A3", "\u03C3", "\u03C2",
        "\u0391", "\u0130",     "I",      "\u00DF", "\u1E9E", "\u00C9", "\u01C5", "\u0345",
        "\u0301", "\u00AD",     "\u212A", "\u212B", "\uFB03", "\u0149", "\u3000", "\u00A0",
        "\u2029", "\U0001F600", "\u0587", "\u10A0"};
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i)
            text += pieces[random() % pieces.size()];
        ASSERT_EQ(to_lower(text), icu_lower(text)) << testing::PrintToString(text);
        ASSERT_EQ(to_upper(text), icu_upper(text)) << testing::PrintToString(text);
    }
}

} // namespace
} // namespace palvex
