#pragma once
// The shapes palvex_embed writes its constants in. Kept to plain arrays and this one small
// header, so a generated file compiles in a moment when a front-end file changes.
#include <cstddef>
#include <cstdint>
#include <span>

namespace palvex::config {

struct EmbeddedFile {
    const char* key; // "/index.html"
    const std::uint8_t* bytes;
    std::size_t size;
};

// One run of palvex_embed pages. Counts may be zero, with null pointers.
struct EmbeddedPages {
    const EmbeddedFile* files;
    std::size_t file_count;
    const char* const* script_hashes; // in the order the build gave the scripts
    std::size_t script_hash_count;
    const char* const* pages; // keys of the pages, each with its own (empty) hash list
    std::size_t page_count;
};

// One image of the icon group: a square PNG.
struct IconImage {
    std::uint32_t size = 0; // width and height in pixels
    std::span<const std::uint8_t> png;
};

} // namespace palvex::config
