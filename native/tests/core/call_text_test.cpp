// Reading a page's call from the JSON text the page object sends: whole texts, and strings
// that are not Unicode text refused by the argument that holds them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/app.hpp"
#include "shell/call_text.hpp"

namespace palvex::shell {
namespace {

using namespace std::string_literals;

TEST(CallText, StringsArriveWholeWithNulAndAnyScript) {
    // As JSON.stringify writes them: NUL escaped, other characters as they are, and a
    // character beyond the first plane as its raw bytes or as a pair of escapes.
    auto call = read_call_text(
        R"({"cmd":"set_shortcut","args":{"text":"Ctrl+Alt+\u0000N ü 会 😀 \ud83d\ude00"}})");
    ASSERT_TRUE(call) << call.error();
    EXPECT_EQ(call->command, "set_shortcut");
    EXPECT_EQ(read_string(*call, "text"), "Ctrl+Alt+\0N ü 会 😀 😀"s);

    std::string large(1'000'000, 'a');
    large[500'000] = '\0';
    auto big = read_call_text(R"({"cmd":"save_note","args":{"name":"n.md","text":")" +
                              std::string(500'000, 'a') + R"(\u0000)" + std::string(499'999, 'a') +
                              R"(","seen":7}})");
    ASSERT_TRUE(big) << big.error();
    EXPECT_EQ(read_string(*big, "text"), large);
    EXPECT_EQ(read_u64(*big, "seen"), 7u);
}

TEST(CallText, AnUnpairedSurrogateRefusesOnlyTheArgumentThatHoldsIt) {
    const std::string refusal = "invalid args `text` for command `save_note`: expected Unicode "
                                "text, found a string with an unpaired surrogate";
    for (const char* text : {R"(\ud800)", R"(a\udbffb)", R"(\udc00)", R"(x\ude00\ud83d)",
                             R"(\ud83d\u0041)", R"(\uD800)", R"(ok \ud83d\ude00 \ud83d)"}) {
        auto call = read_call_text(R"({"cmd":"save_note","args":{"name":"a.md","text":")" +
                                   std::string(text) + R"(","other":"\ud800","seen":1}})");
        ASSERT_TRUE(call) << text << ": " << call.error();
        EXPECT_EQ(read_string(*call, "name"), "a.md") << text;
        EXPECT_EQ(read_string(*call, "text"), std::unexpected(refusal)) << text;
        EXPECT_EQ(read_u64(*call, "seen"), 1u) << text;
    }

    // Only the arguments count; an escaped backslash before "ud800" is plain text.
    auto plain =
        read_call_text(R"({"cmd":"set_shortcut","args":{"text":"\\ud800 \"\\\ud83d\ude00"}})");
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(read_string(*plain, "text"), R"(\ud800 "\😀)");
    auto key = read_call_text(R"({"cmd":"set_shortcut","args":{"\ud800":"a","text":"Ctrl+N"}})");
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(read_string(*key, "text"), "Ctrl+N");

    // Deep inside a value that is read whole.
    auto payload = read_call_text(
        R"({"cmd":"event:emit","args":{"event":"x","payload":{"list":["\udfff"]}}})");
    ASSERT_TRUE(payload) << payload.error();
    EXPECT_EQ(read_string(*payload, "event"), "x");
    EXPECT_EQ(read_optional_value(*payload, "payload").error(),
              "invalid args `payload` for command `event:emit`: expected Unicode text, found a "
              "string with an unpaired surrogate");
}

TEST(CallText, WhatIsNoCallIsMalformed) {
    for (const std::string& text :
         {""s, "null"s, "[]"s, "{}"s, R"({"cmd":5})"s, R"({"args":{}})"s, R"({"cmd":"status")"s,
          R"({"cmd":"st\ud800tus","args":{}})"s, "{\"cmd\":\"a\xff\"}"s}) {
        auto call = read_call_text(text);
        EXPECT_EQ(call, std::unexpected(std::string(malformed_call_text))) << text;
    }
    auto bare = read_call_text(R"({"cmd":"status"})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->args, Json::object());
}

} // namespace
} // namespace palvex::shell
