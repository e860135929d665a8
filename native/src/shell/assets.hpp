#pragma once
// Serving the embedded front-end files: the table keeps them Brotli-compressed in the program
// file, and each is expanded only when a page asks for it.
#include <cstdint>
#include <span>
#include <string>

#include "base/result.hpp"

namespace palvex::shell {

// The original bytes of one table entry, or an error text when the entry is not a complete
// Brotli stream.
Result<std::string> decompress_asset(std::span<const std::uint8_t> compressed);

} // namespace palvex::shell
