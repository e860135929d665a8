#include "shell/call_text.hpp"

#include <optional>
#include <string>
#include <vector>

namespace palvex::shell {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The UTF-16 unit of a "\uXXXX" escape starting at `at`, if one starts there.
std::optional<char16_t> escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        int digit = hex_digit(text[i]);
        if (digit < 0) return std::nullopt;
        unit = unit * 16 + digit;
    }
    return static_cast<char16_t>(unit);
}

bool is_high(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// JSON.stringify writes an unpaired surrogate as its escape, which the JSON reader refuses
// outright, whole call and all. Each such escape becomes U+FFFD's, of the same length; answers
// the ordinal numbers, in the order of the text, of the strings (keys counted) that held one.
std::vector<std::size_t> mend_unpaired_surrogates(std::string& text) {
    std::vector<std::size_t> mended;
    std::size_t strings = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!in_string) {
            if (c == '"') {
                in_string = true;
                ++strings;
            }
            continue;
        }
        if (c == '"') {
            in_string = false;
            continue;
        }
        if (c != '\\') continue;
        const auto unit = escaped_unit(text, i);
        if (!unit) {
            ++i; // a one-letter escape: its letter may be a quote
            continue;
        }
        if (is_high(*unit)) {
            const auto next = escaped_unit(text, i + 6);
            if (next && is_low(*next)) {
                i += 11;
                continue;
            }
        }
        if (is_high(*unit) || is_low(*unit)) {
            text.replace(i + 2, 4, "FFFD");
            if (mended.empty() || mended.back() != strings - 1) mended.push_back(strings - 1);
        }
        i += 5;
    }
    return mended;
}

// Most calls hold no surrogate escape at all; this saves them the full scan.
bool may_hold_surrogate_escape(std::string_view text) {
    for (std::size_t at = text.find("\\u"); at != std::string_view::npos;
         at = text.find("\\u", at + 2)) {
        if (at + 2 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D')) return true;
    }
    return false;
}

// Parses the mended text and answers the argument keys whose values held the strings that
// were mended. The reader's events come in the order of the text, so the strings it reports
// can be counted against the mended ordinals.
struct MendedCall {
    Json call;
    std::vector<std::string> keys;
    bool command_mended = false;
};

MendedCall parse_mended(const std::string& text, const std::vector<std::size_t>& mended) {
    using Event = Json::parse_event_t;
    MendedCall result;
    std::size_t strings = 0, next = 0;
    std::string member;   // the member of the call being read: "cmd", "args", ...
    bool in_args = false; // reading the members of an "args" object
    std::string argument; // the argument being read
    auto note = [&](int depth, Event event, Json& parsed) {
        const bool key = event == Event::key;
        if (key && depth == 1) {
            member = parsed.get<std::string>();
            in_args = false;
        }
        if (event == Event::object_start && depth == 1 && member == "args") in_args = true;
        if (key && depth == 2 && in_args) argument = parsed.get<std::string>();
        if (!key && !(event == Event::value && parsed.is_string())) return true;
        const std::size_t ordinal = strings++;
        if (next == mended.size() || mended[next] != ordinal) return true;
        ++next;
        if (in_args && depth >= 2 && !(key && depth == 2)) {
            if (result.keys.empty() || result.keys.back() != argument)
                result.keys.push_back(argument);
        } else if (depth == 1 && !key && member == "cmd") {
            result.command_mended = true;
        }
        // A mended key of the arguments names no argument, and a mended member of the call
        // beside "cmd" and "args" is ignored like the member itself.
        return true;
    };
    result.call = Json::parse(text, note, false);
    return result;
}

} // namespace

Result<CommandCall> read_call_text(std::string_view text) {
    Json call;
    std::vector<std::string> unpaired;
    bool command_mended = false;
    std::string mended_text;
    std::vector<std::size_t> mended;
    if (may_hold_surrogate_escape(text)) {
        mended_text.assign(text);
        mended = mend_unpaired_surrogates(mended_text);
    }
    if (mended.empty()) {
        call = Json::parse(text.begin(), text.end(), nullptr, false);
    } else {
        MendedCall parsed = parse_mended(mended_text, mended);
        call = std::move(parsed.call);
        unpaired = std::move(parsed.keys);
        command_mended = parsed.command_mended;
    }

    if (call.is_discarded() || !call.is_object() || command_mended) {
        return fail(std::string(malformed_call_text));
    }
    auto command = call.find("cmd");
    if (command == call.end() || !command->is_string())
        return fail(std::string(malformed_call_text));
    CommandCall result{command->get<std::string>(), Json::object(), "", nullptr,
                       std::move(unpaired)};
    if (auto args = call.find("args"); args != call.end()) result.args = std::move(*args);
    return result;
}

} // namespace palvex::shell
