/*
 * Parses a version string strictly. The build part after the first '+' is split off and checked,
 * then the pre-release part after the first '-' of what remains, then the rest must be three
 * numbers. Each helper answers a failure text naming the part at fault, and the first failure ends
 * parsing.
 */
#include "config/semver.hpp"

#include <charconv>

namespace palvex::config {

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}
bool identifier_char(char c) {
    // ASCII letters, digits and '-' only, so a second '+' inside the build part fails here.
    return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
    for (char c : s)
        if (!digit(c)) return false;
    return true;
}

// A numeric part: digits only, no leading zero unless it is "0", within 64 bits.
Result<std::uint64_t> number(std::string_view part, std::string_view what) {
    if (part.empty() || !all_digits(part)) return fail(std::string(what) + " is not a number.");
    // "0" alone passes, "01" fails.
    if (part.size() > 1 && part[0] == '0') return fail(std::string(what) + " has a leading zero.");
    std::uint64_t value = 0;
    // The digits were already checked, so what is left to fail is overflow: 18446744073709551616
    // gives result_out_of_range.
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size())
        return fail(std::string(what) + " is too large.");
    return value;
}

// Dot-separated identifiers; numeric ones of a pre-release may not have leading zeros.
Outcome identifiers(std::string_view list, bool pre_release) {
    std::string_view what = pre_release ? "The pre-release part" : "The build part";
    std::size_t start = 0;
    while (true) {
        std::size_t dot = list.find('.', start);
        // With npos the substr takes the rest, so "rc.1" yields "rc" then "1". A trailing dot
        // yields an empty last identifier and fails.
        std::string_view id = list.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (id.empty()) return fail(std::string(what) + " has an empty identifier.");
        for (char c : id)
            if (!identifier_char(c))
                return fail(std::string(what) +
                            " holds a character other than letters, digits and -.");
        // Only pre-release numbers are checked: "-01" fails, while "+01" and "-0a1" pass.
        if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id))
            return fail(std::string(what) + " has a number with a leading zero.");
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

} // namespace

Result<shell::SemVer> parse_semver(std::string_view text) {
    shell::SemVer version;

    std::string_view core = text;
    // '+' is split first because build identifiers may hold '-': in "1.0.0-rc+b-1" the build "b-1"
    // is cut away before the '-' search.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build = std::string(core.substr(plus + 1));
        if (auto ok = identifiers(version.build, false); !ok) return fail(ok.error());
        core = core.substr(0, plus);
    }
    // The first '-' starts the pre-release, so "1.0.0-a-b" gives the pre-release "a-b".
    if (auto minus = core.find('-'); minus != std::string_view::npos) {
        version.pre_release = std::string(core.substr(minus + 1));
        if (auto ok = identifiers(version.pre_release, true); !ok) return fail(ok.error());
        core = core.substr(0, minus);
    }

    auto first = core.find('.');
    auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
    if (second == std::string_view::npos) return fail("A version is three numbers joined by dots.");
    auto major = number(core.substr(0, first), "The major version");
    if (!major) return fail(major.error());
    auto minor = number(core.substr(first + 1, second - first - 1), "The minor version");
    if (!minor) return fail(minor.error());
    auto patch = number(core.substr(second + 1), "The patch version");
    if (!patch) return fail(patch.error());

    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

} // namespace palvex::config
