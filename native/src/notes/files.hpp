#pragma once
// The file layer: reading a note under the size and encoding rules, replacing it so it is
// never seen half-written, creating one under a free name, and its modification time.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace palvex::notes {

inline constexpr std::uintmax_t max_note_bytes = 1'000'000;

Result<std::string> read_note(const std::filesystem::path& path);
Outcome write_atomic(const std::filesystem::path& path, std::string_view text);
Result<std::string> create_unique(const std::filesystem::path& folder, std::string_view base,
                                  std::string_view text);
// Whole milliseconds since 1970-01-01 UTC of the last write; 0 when unreadable or earlier.
std::uint64_t modified_ms(const std::filesystem::path& path);

} // namespace palvex::notes
