// The shell's argument readers and their rejection texts.
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/app.hpp"

namespace palvex::shell {
namespace {

// Builds a call from window "main" with no responder. Json::parse throws on bad text, so each
// argument string here must be valid JSON.
CommandCall call_with(std::string command, std::string_view args_json) {
    return CommandCall{std::move(command), Json::parse(args_json), "main", nullptr};
}

// Every refusal begins with this prefix, naming the key and the command, followed by the reason.
const std::string seen_refusal = "invalid args `seen` for command `save_note`: ";

TEST(Arguments, U64TakesOnlyPlainNonNegativeWholeNumbersOf64Bits) {
    // The top value is the largest uint64_t, so the whole 64-bit range is accepted.
    const std::vector<std::pair<std::string, std::uint64_t>> accepted = {
        {R"({"seen": 0})", 0},
        {R"({"seen": 1718000000123})", 1718000000123},
        {R"({"seen": 18446744073709551615})", std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& [args, value] : accepted) {
        auto read = read_u64(call_with("save_note", args), "seen");
        ASSERT_TRUE(read) << args << ": " << read.error();
        EXPECT_EQ(*read, value);
    }
    // Only JSON integers are taken, spelled without sign or fraction. "-0", "5.0" and "1e3" are
    // refused even though each is a whole number. Quoted digits are refused, and so are a missing
    // or differently cased key and arguments that are not an object.
    const std::vector<std::string> refused = {
        R"({"seen": 18446744073709551616})", // one past 64 bits
        R"({"seen": -1})",
        R"({"seen": -0})",
        R"({"seen": 5.0})",
        R"({"seen": 1.5})",
        R"({"seen": 1e3})",
        R"({"seen": "123"})",
        R"({"seen": null})",
        R"({"seen": true})",
        R"({"seen": [1]})",
        R"({"Seen": 1})", // keys are case-sensitive
        R"({})",
        R"([1])",
        R"(5)",
    };
    // Every kind of refusal, including a missing key or non-object arguments, carries the same
    // key-and-command prefix.
    for (const auto& args : refused) {
        auto read = read_u64(call_with("save_note", args), "seen");
        ASSERT_FALSE(read) << args;
        EXPECT_TRUE(read.error().starts_with(seen_refusal)) << read.error();
    }
}

TEST(Arguments, StringTakesOnlyJsonStrings) {
    // An empty string is a valid value, and keys other than the one asked for are ignored.
    auto empty = read_string(call_with("open_note", R"({"name": "", "other": 1})"), "name");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
    EXPECT_EQ(*read_string(call_with("open_note", R"({"name": "plan.md"})"), "name"), "plan.md");

    // Only a JSON string is taken. A null, a number, a boolean, an array or an object is refused,
    // and so is a misspelt key or top-level arguments that are a string or null.
    for (const char* args : {R"({"name": null})", R"({"name": 5})", R"({"name": true})",
                             R"({"name": ["a"]})", R"({"name": {}})", R"({"Name": "a"})", R"("name")",
                             R"(null)"}) {
        auto read = read_string(call_with("open_note", args), "name");
        ASSERT_FALSE(read) << args;
        EXPECT_TRUE(read.error().starts_with("invalid args `name` for command `open_note`: "))
            << read.error();
    }
}

TEST(Arguments, BoolTakesOnlyTrueAndFalse) {
    EXPECT_EQ(read_bool(call_with("set_autostart", R"({"on": true})"), "on"), true);
    EXPECT_EQ(read_bool(call_with("set_autostart", R"({"on": false})"), "on"), false);
    // Only JSON true and false are taken. The strings "true" and "on", the number 1, null and a
    // missing key are refused.
    for (const char* args : {R"({"on": "true"})", R"({"on": "on"})", R"({"on": 1})",
                             R"({"on": null})", R"({})"}) {
        auto read = read_bool(call_with("set_autostart", args), "on");
        ASSERT_FALSE(read) << args;
        EXPECT_TRUE(read.error().starts_with("invalid args `on` for command `set_autostart`: "));
    }
}

// The exact reason texts: a missing key, arguments that are not an object, and a negative number
// for a u64.
TEST(Arguments, RefusalsSayWhatWasWrong) {
    EXPECT_EQ(read_string(call_with("open_note", "{}"), "name").error(),
              "invalid args `name` for command `open_note`: the key is missing");
    EXPECT_EQ(read_string(call_with("open_note", "[]"), "name").error(),
              "invalid args `name` for command `open_note`: the arguments are not a JSON object");
    EXPECT_EQ(read_u64(call_with("save_note", R"({"seen": -3})"), "seen").error(),
              seen_refusal +
                  "expected a non-negative whole number of at most 64 bits, found a negative number");
    // The not-found text has no backticks and keeps the command's case as given.
    EXPECT_EQ(command_not_found_text("list_Notes"), "command list_Notes not found");
}

} // namespace
} // namespace palvex::shell
