// The embedded page table: what the generator puts in, what the shell gets back out.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "config/embedded.hpp"
#include "shell/assets.hpp"

namespace palvex::config {
extern const EmbeddedPages fixture_pages;   // the fixture folder
extern const EmbeddedPages fixture_partial; // the same with a file that is not there
extern const EmbeddedPages fixture_empty;   // only files that are not there
} // namespace palvex::config

namespace {

namespace fs = std::filesystem;
using palvex::shell::AssetTable;
using palvex::shell::decompress_asset;

const std::array<std::string, 7> page_files = {"index.html", "app.js",  "quick.html", "quick.js",
                                               "theme.js",   "undo.js", "style.css"};

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The hash as the openssl tool computes it, a path apart from the generator's own code.
std::string openssl_hash(const fs::path& file) {
    std::string command = "openssl dgst -sha256 -binary '" + file.string() + "' | base64";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return "";
    std::string out;
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return "'sha256-" + out + "'";
}

std::vector<std::string> keys(const AssetTable& table) {
    std::vector<std::string> out;
    for (const auto& [key, bytes] : table.files)
        out.push_back(key);
    return out;
}

// Every entry expands to the file's bytes; the four script hashes are in the fixed order
// and agree with openssl; both pages have empty lists of their own.
void expect_table_matches_folder(const AssetTable& table, const fs::path& folder) {
    EXPECT_EQ(keys(table),
              (std::vector<std::string>{"/app.js", "/index.html", "/quick.html", "/quick.js",
                                        "/style.css", "/theme.js", "/undo.js"}));
    for (const std::string& name : page_files) {
        auto it = table.files.find("/" + name);
        ASSERT_NE(it, table.files.end()) << name;
        auto text = decompress_asset(it->second);
        ASSERT_TRUE(text) << name << ": " << text.error();
        EXPECT_EQ(*text, read(folder / name)) << name;
    }
    ASSERT_EQ(table.global_script_hashes.size(), 4u);
    EXPECT_EQ(table.global_script_hashes[0], openssl_hash(folder / "quick.js"));
    EXPECT_EQ(table.global_script_hashes[1], openssl_hash(folder / "theme.js"));
    EXPECT_EQ(table.global_script_hashes[2], openssl_hash(folder / "undo.js"));
    EXPECT_EQ(table.global_script_hashes[3], openssl_hash(folder / "app.js"));
    for (const std::string& hash : table.global_script_hashes)
        EXPECT_EQ(hash.size(), 53u);
    EXPECT_EQ(table.page_script_hashes.size(), 2u);
    EXPECT_EQ(table.page_script_hashes.at("/index.html"), std::vector<std::string>{});
    EXPECT_EQ(table.page_script_hashes.at("/quick.html"), std::vector<std::string>{});
}

TEST(EmbeddedPages, FixtureTableHoldsTheFilesAndTheirHashes) {
    AssetTable table = palvex::config::asset_table(palvex::config::fixture_pages);
    expect_table_matches_folder(table, PALVEX_FIXTURE_PAGES);
    // Known digests: quick.js is empty, theme.js is "abc".
    EXPECT_EQ(table.global_script_hashes[0],
              "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(table.global_script_hashes[1],
              "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(EmbeddedPages, MissingFileIsLeftOutWithItsHash) {
    AssetTable table = palvex::config::asset_table(palvex::config::fixture_partial);
    EXPECT_EQ(keys(table), (std::vector<std::string>{"/index.html", "/theme.js"}));
    EXPECT_EQ(table.global_script_hashes,
              std::vector<std::string>{"'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"});

    AssetTable empty = palvex::config::asset_table(palvex::config::fixture_empty);
    EXPECT_TRUE(empty.files.empty());
    EXPECT_TRUE(empty.global_script_hashes.empty());
    EXPECT_TRUE(empty.page_script_hashes.empty());
}

TEST(EmbeddedPages, ProgramTableHoldsTheFrontEnd) {
    const fs::path folder = PALVEX_FRONTEND_DIR;
    for (const std::string& name : page_files) {
        if (!fs::exists(folder / name)) GTEST_SKIP() << "src/" << name << " is not written yet";
    }
    AssetTable table = palvex::config::embedded_assets();
    expect_table_matches_folder(table, folder);
    // The table is compressed, not merely carried.
    std::size_t compressed = 0, plain = 0;
    for (const std::string& name : page_files) {
        compressed += table.files.at("/" + name).size();
        plain += fs::file_size(folder / name);
    }
    EXPECT_LT(compressed, plain);
}

TEST(DecompressAsset, RefusesDamagedEntries) {
    AssetTable table = palvex::config::asset_table(palvex::config::fixture_pages);
    auto entry = table.files.at("/app.js");
    std::vector<std::uint8_t> bytes(entry.begin(), entry.end());

    auto cut = bytes;
    cut.pop_back();
    EXPECT_EQ(decompress_asset(cut).error(), "The embedded file is cut short.");
    EXPECT_EQ(decompress_asset({}).error(), "The embedded file is cut short.");

    auto longer = bytes;
    longer.push_back(0);
    EXPECT_EQ(decompress_asset(longer).error(), "The embedded file has bytes after its end.");

    std::vector<std::uint8_t> garbage(64, 0xff);
    auto damaged = decompress_asset(garbage);
    ASSERT_FALSE(damaged);
    EXPECT_TRUE(damaged.error().starts_with("The embedded file is damaged: ")) << damaged.error();
}

TEST(DecompressAsset, GrowsItsOutputForHighlyCompressedEntries) {
    // The output starts at a guess from the input size; a megabyte of one letter compresses to
    // a few bytes and takes many rounds of growth.
    const std::string big(1 << 20, 'x');
    std::vector<std::uint8_t> stream(BrotliEncoderMaxCompressedSize(big.size()));
    std::size_t size = stream.size();
    ASSERT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                      big.size(), reinterpret_cast<const std::uint8_t*>(big.data()),
                                      &size, stream.data()));
    stream.resize(size);
    ASSERT_LT(stream.size(), 100u);
    auto text = decompress_asset(stream);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text, big);
}

} // namespace
