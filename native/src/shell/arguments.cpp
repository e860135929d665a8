// The shell's argument readers. Their refusals are the shell's own texts: they name the command
// and the key, so a page author sees at once which call was malformed.
#include <algorithm>
#include <string>

#include "shell/app.hpp"

namespace palvex::shell {

namespace {

std::unexpected<std::string> refuse(const CommandCall& call, std::string_view key,
                                    std::string_view why) {
    return fail("invalid args `" + std::string(key) + "` for command `" + call.command +
                "`: " + std::string(why));
}

// The value under the key, or the refusal for a call whose arguments cannot hold it.
Result<const Json*> lookup(const CommandCall& call, std::string_view key) {
    if (!call.args.is_object()) return refuse(call, key, "the arguments are not a JSON object");
    auto it = call.args.find(key);
    if (it == call.args.end()) return refuse(call, key, "the key is missing");
    return &*it;
}

bool holds_unpaired_surrogate(const CommandCall& call, std::string_view key) {
    return std::ranges::find(call.unpaired_surrogate_keys, key) !=
           call.unpaired_surrogate_keys.end();
}

std::unexpected<std::string> refuse_unpaired(const CommandCall& call, std::string_view key) {
    return refuse(call, key, "expected Unicode text, found a string with an unpaired surrogate");
}

std::string found(const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return "a negative number";
    if (value.is_number_float()) return "a number with a fraction or an exponent, or too large";
    return std::string("a JSON ") + value.type_name();
}

} // namespace

Result<std::string> read_string(const CommandCall& call, std::string_view key) {
    auto value = lookup(call, key);
    if (!value) return fail(std::move(value.error()));
    if (!(*value)->is_string()) return refuse(call, key, "expected a string, found " + found(**value));
    if (holds_unpaired_surrogate(call, key)) return refuse_unpaired(call, key);
    return (*value)->get<std::string>();
}

Result<std::uint64_t> read_u64(const CommandCall& call, std::string_view key) {
    auto value = lookup(call, key);
    if (!value) return fail(std::move(value.error()));
    // The JSON reader keeps a literal as unsigned only when it is written as a whole number
    // without a sign, fraction or exponent and fits 64 bits ("5.0", "1e3", "-1" and 2^64 are
    // floats or signed), which is exactly what the pages may send for a time stamp. A value
    // built in C++ from a plain int is signed, so whoever builds arguments must parse them.
    if (!(*value)->is_number_unsigned())
        return refuse(call, key,
                      "expected a non-negative whole number of at most 64 bits, found " +
                          found(**value));
    return (*value)->get<std::uint64_t>();
}

Result<bool> read_bool(const CommandCall& call, std::string_view key) {
    auto value = lookup(call, key);
    if (!value) return fail(std::move(value.error()));
    if (!(*value)->is_boolean()) return refuse(call, key, "expected true or false, found " + found(**value));
    return (*value)->get<bool>();
}

Result<Json> read_optional_value(const CommandCall& call, std::string_view key) {
    if (!call.args.is_object()) return Json(nullptr);
    auto it = call.args.find(key);
    if (it == call.args.end()) return Json(nullptr);
    if (holds_unpaired_surrogate(call, key)) return refuse_unpaired(call, key);
    return *it;
}

std::string command_not_found_text(std::string_view command) {
    return "command " + std::string(command) + " not found";
}

} // namespace palvex::shell
