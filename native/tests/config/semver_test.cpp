// The strict reading of semantic versions.
#include <string>

#include <gtest/gtest.h>

#include "config/semver.hpp"

namespace {

using palvex::config::parse_semver;
using palvex::shell::SemVer;

// Each case compares all five fields: major, minor, patch, pre-release and build metadata. The
// last case shows a core number may reach the largest 64-bit unsigned value.
TEST(ParseSemver, ReadsValidVersions) {
    struct Case {
        const char* text;
        SemVer expected;
    };
    const Case cases[] = {
        {"0.1.0", {0, 1, 0, "", ""}},
        {"1.2.3-alpha.1+build.007", {1, 2, 3, "alpha.1", "build.007"}},
        {"1.0.0-0A.is.legal", {1, 0, 0, "0A.is.legal", ""}},
        {"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
        {"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, "", "21AF26D3----117B344092BD"}},
        {"10.20.30-rc.1+b-2", {10, 20, 30, "rc.1", "b-2"}},
        {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
    };
    for (const Case& c : cases) {
        auto version = parse_semver(c.text);
        // The error text is streamed only when the assertion fails, which is exactly when there is
        // no value.
        ASSERT_TRUE(version) << c.text << ": " << version.error();
        EXPECT_EQ(*version, c.expected) << c.text;
    }
}

// The refusals include leading zeros in core numbers and in numeric pre-release identifiers, empty
// parts, surrounding spaces, a 'v' prefix, '_', a second '+', non-ASCII text, and a major one past
// 64 bits.
TEST(ParseSemver, RefusesMalformedVersions) {
    const char* cases[] = {
        "",
        "1",
        "1.2",
        "1.2.3.4",
        "01.2.3",
        "1.02.3",
        "1.2.03",
        "v1.2.3",
        " 1.2.3",
        "1.2.3 ",
        "1.2.3-",
        "1.2.3+",
        "1.2.3-01",
        "1.2.3-a..b",
        "1.2.3+a_b",
        "1.2.3-a+b+c",
        "-1.2.3",
        "1.2.-3",
        "1..3",
        "1.2.x",
        "+1.2.3",
        "1.2.3-é",
        "18446744073709551616.0.0",
    };
    for (const char* text : cases) {
        auto version = parse_semver(text);
        EXPECT_FALSE(version) << '"' << text << "\" was read";
        // The error is read only when there is no value. Each refusal must carry a non-empty
        // reason.
        if (!version) {
            EXPECT_FALSE(version.error().empty());
        }
    }
}

} // namespace
