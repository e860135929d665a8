#pragma once
// The program's icon resource: one picture in several square sizes, each stored as a PNG, from
// which the window icon is taken at the size the desktop wants.
#include <cstdint>
#include <optional>
#include <span>

#include "config/embedded_data.hpp"
#include "shell/config.hpp"

namespace palvex::config {

using IconGroup = std::span<const IconImage>;

// The large-icon size of a desktop that reports none; the window icon is taken at this size.
inline constexpr std::uint32_t large_icon_size = 32;

// The group's image that fits `size` best (the exact size, else the smallest larger one, else
// the largest), decoded to RGBA and scaled to `size` when it differs. Nothing when the group
// is empty or the chosen image cannot be decoded.
std::optional<shell::Icon> load_icon(IconGroup group, std::uint32_t size);

} // namespace palvex::config
