#pragma once
// The program's built-in configuration: everything the shell needs to know about Palvex,
// put together from constants at start.
#include "config/embedded.hpp"
#include "config/icon.hpp"
#include "shell/config.hpp"

namespace palvex::config {

inline constexpr std::string_view product_name = "Palvex";
inline constexpr std::string_view version_text = "0.1.0";
inline constexpr std::string_view identifier = "com.kelvane.palvex";

// Builds the whole configuration, taking the page table over unchanged. Reads no file: the
// window icon comes from `icons`, the program's own icon resource. A group without a usable
// image leaves the context without a window icon, which set-up refuses ("missing icon").
// Crashes (palvex::panic) only when a constant is malformed, which the tests rule out.
shell::AppContext build_context(shell::AssetTable assets, IconGroup icons = embedded_icon_group());

} // namespace palvex::config
