#include "notes/list_json.hpp"

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace palvex::notes {
namespace {

using Json = nlohmann::ordered_json;
using Notes = std::vector<NoteInfo>;

// What the page received before the list was written directly, and must still receive.
std::string dumped(const Notes& notes) {
    Json list = Json::array();
    for (const auto& note : notes)
        list.push_back(note_info_json(note));
    return list.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A note with `text` in every string it has, so that each place a string goes is covered.
NoteInfo holding(const std::string& text) {
    return NoteInfo{text, text, {text, "x" + text}, 7};
}

TEST(NoteListJson, WritesWhatTheJsonValueDumps) {
    std::string controls;
    for (int c = 0; c < 0x20; ++c)
        controls += static_cast<char>(c);
    const std::vector<std::pair<const char*, Notes>> cases = {
        {"empty list", {}},
        {"plain", {{"plan.md", "Plan", {}, 1'700'000'000'123}}},
        {"empty strings", {{"", "", {""}, 0}}},
        {"several notes and tags",
         {{"a.md", "A", {"home", "work", "x-y_z"}, 1},
          {"b.md", "B", {}, 2},
          {"c.md", "C", {"t"}, 3}}},
        {"largest time", {{"m.md", "M", {}, std::numeric_limits<std::uint64_t>::max()}}},
        {"times across digit counts",
         {{"a", "", {}, 9},
          {"b", "", {}, 10},
          {"c", "", {}, 99},
          {"d", "", {}, 100},
          {"e", "", {}, 9'999'999'999'999'999'999ull},
          {"f", "", {}, 10'000'000'000'000'000'000ull}}},
        {"quote and backslash", {holding(R"(say "hi" \ C:\notes\ "")")}},
        {"every control character", {holding(controls), holding("a" + controls + "b")}},
        {"delete and slash", {holding("\x7f/\x7f")}},
        {"two, three and four bytes", {holding("\u00E9t\u00E9 \u20AC \U0001D11E \U0001F600")}},
        {"edges of the code space",
         {holding("\u0080\u07FF\u0800\uD7FF\uE000\uFFFD\uFFFF"
                  "\U00010000\U0010FFFF")}},
        {"lone continuations", {holding("\x80"), holding("a\xBFz"), holding("\x80\x80\x80")}},
        {"truncated sequences",
         {holding("\xC3"), holding("\xE2\x82"), holding("\xE2\x82z"), holding("\xF0\x9F\x98"),
          holding("\xF0\x9F\x98\""), holding("\xE2\x82\xF0\x9F\x98\x80")}},
        {"overlongs",
         {holding("\xC0\x80"), holding("\xC1\xBF"), holding("\xE0\x80\x80"),
          holding("\xE0\x9F\xBF"), holding("\xF0\x80\x80\x80"), holding("\xF0\x8F\xBF\xBF")}},
        {"surrogates",
         {holding("\xED\xA0\x80"), holding("\xED\xBF\xBF"), holding("\xED\xA0\x80\xED\xB0\x80")}},
        {"past U+10FFFF", {holding("\xF4\x90\x80\x80")}},
        {"bytes that never start a character",
         {holding("\xF5"), holding("\xF8\x88\x80\x80\x80"), holding("a\xFE\xFFz"),
          holding("\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF")}},
        {"ill-formed next to escapes", {holding("\n\xC3\"\xE2\x82\\\x01\xFF\t")}},
    };
    for (const auto& [label, notes] : cases)
        EXPECT_EQ(note_list_json(notes), dumped(notes)) << label;
}

// The cases that matter most, written out: the comparison above would pass with a JSON
// library that changed them.
TEST(NoteListJson, EscapesAndReplacementsAsThePageReadsThem) {
    EXPECT_EQ(note_list_json(Notes{}), "[]");
    EXPECT_EQ(note_list_json(Notes{{"a.md", "A \"q\"", {"x", "y"}, 0}, {"b\\.md", "", {}, 12}}),
              R"([{"name":"a.md","title":"A \"q\"","tags":["x","y"],"modified":0},)"
              R"({"name":"b\\.md","title":"","tags":[],"modified":12}])");
    const std::vector<std::pair<std::string, std::string>> strings = {
        {std::string("\0\x1f\x7f", 3), "\\u0000\\u001f\x7f"},
        {"\b\f\n\r\t\x0b", "\\b\\f\\n\\r\\t\\u000b"},
        {"\u00E9\U0001F600", "\u00E9\U0001F600"},
        {"\xE2\x82z", "\uFFFDz"},               // one replacement for a truncated sequence
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"}, // a surrogate: each byte alone
        {"\xC0\x80", "\uFFFD\uFFFD"},           // an overlong: each byte alone
        {"\xF0\x9F\x98", "\uFFFD"},             // cut at the end
        {"\xFF\x80", "\uFFFD\uFFFD"},
    };
    for (const auto& [text, written] : strings)
        EXPECT_EQ(note_list_json(Notes{{text, "", {}, 0}}),
                  R"([{"name":")" + written + R"(","title":"","tags":[],"modified":0}])")
            << testing::PrintToString(text);
}

// Strings drawn mostly from the bytes where writing goes wrong if it does: escapes, lead bytes
// of every kind, continuation bytes, and the bounds of the well-formed ranges; some are longer
// than the JSON library's own buffer, so that its flushing takes part.
TEST(NoteListJson, RandomBytesWriteWhatTheJsonValueDumps) {
    std::mt19937_64 random(0x6c6973744a534f4eull);
    const std::string interesting = std::string("\0\x01\x1f \"\\/a~\x7f", 10) +
                                    "\x80\x8f\x90\x9f\xa0\xbf\xc0\xc1\xc2\xdf\xe0\xe1\xec\xed"
                                    "\xee\xef\xf0\xf1\xf3\xf4\xf5\xf7\xf8\xfb\xfc\xfe\xff";
    const auto draw = [&] {
        const std::size_t size = random() % 8 == 0 ? random() % 1200 : random() % 24;
        std::string text;
        for (std::size_t i = 0; i < size; ++i) {
            const auto pick = random();
            text += pick % 3 == 0 ? static_cast<char>(pick >> 8)
                                  : interesting[(pick >> 8) % interesting.size()];
        }
        return text;
    };
    Notes all;
    for (int round = 0; round < 3000; ++round) {
        NoteInfo note{draw(), draw(), {}, random() >> (random() % 64)};
        for (auto tags = random() % 4; tags > 0; --tags)
            note.tags.push_back(draw());
        const Notes one = {note};
        ASSERT_EQ(note_list_json(one), dumped(one))
            << testing::PrintToString(note.name) << " " << testing::PrintToString(note.title);
        all.push_back(std::move(note));
    }
    EXPECT_EQ(note_list_json(all), dumped(all));
}

} // namespace
} // namespace palvex::notes
