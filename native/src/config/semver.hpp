#pragma once
// Semantic versions (semver.org 2.0.0), read strictly: what a package manager would refuse is
// refused here too.
#include <string_view>

#include "base/result.hpp"
#include "shell/config.hpp"

namespace palvex::config {

// "MAJOR.MINOR.PATCH", then optionally "-" and dot-separated pre-release identifiers, then
// optionally "+" and dot-separated build identifiers. No leading zeros in numbers, no empty
// identifiers, no surrounding blanks, no "v" prefix.
Result<shell::SemVer> parse_semver(std::string_view text);

} // namespace palvex::config
