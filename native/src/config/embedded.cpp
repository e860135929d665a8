/*
 * Turns the constants palvex_embed writes into the shell's asset table and icon group. Each call
 * builds a fresh table, but its file spans point into the constant bytes rather than copies.
 */
#include "config/embedded.hpp"

namespace palvex::config {

// Written by palvex_embed at build time.
extern const EmbeddedPages program_pages;
extern const std::span<const IconImage> program_icon_group;

shell::AssetTable asset_table(const EmbeddedPages& pages) {
    shell::AssetTable table;
    for (std::size_t i = 0; i < pages.file_count; ++i) {
        const EmbeddedFile& file = pages.files[i];
        table.files.emplace(file.key, std::span<const std::uint8_t>(file.bytes, file.size));
    }
    table.global_script_hashes.assign(pages.script_hashes,
                                      pages.script_hashes + pages.script_hash_count);
    // Each page key gets an empty per-page hash list. With zero counts these loops never touch the
    // null pointers.
    for (std::size_t i = 0; i < pages.page_count; ++i)
        table.page_script_hashes.emplace(pages.pages[i], std::vector<std::string>{});
    return table;
}

shell::AssetTable embedded_assets() {
    return asset_table(program_pages);
}

IconGroup embedded_icon_group() {
    return program_icon_group;
}

} // namespace palvex::config
