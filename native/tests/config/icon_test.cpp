// The icon resource and the choice of the window icon from it.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "config/embedded.hpp"
#include "config/icon.hpp"

namespace {

using palvex::config::IconImage;
using palvex::config::load_icon;

// Uses libpng's simplified API: the first call works out the buffer size, the second fills it, and
// the final resize trims to the bytes actually written. EXPECT is used rather than ASSERT because
// this function returns a value.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                     const std::vector<std::uint8_t>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t bytes = 0;
    EXPECT_TRUE(png_image_write_get_memory_size(image, bytes, 0, rgba.data(), 0, nullptr));
    std::vector<std::uint8_t> png(bytes);
    EXPECT_TRUE(png_image_write_to_memory(&image, png.data(), &bytes, 0, rgba.data(), 0, nullptr));
    png.resize(bytes);
    return png;
}

std::vector<std::uint8_t> solid_png(std::uint32_t width, std::uint32_t height, std::uint8_t r,
                                    std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> pixels;
    // Every pixel gets the given colour at full alpha: width × height × 4 bytes in all.
    for (std::uint32_t i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), {r, g, b, 255});
    return encode_png(width, height, pixels);
}

TEST(IconGroup, HoldsTheSixSquareSizes) {
    auto group = palvex::config::embedded_icon_group();
    std::vector<std::uint32_t> sizes;
    for (const IconImage& image : group) {
        sizes.push_back(image.size);
        // Each image of the embedded group must decode alone at its own size into size² × 4 bytes.
        auto icon = load_icon(std::span(&image, 1), image.size);
        ASSERT_TRUE(icon) << image.size;
        EXPECT_EQ(icon->width, image.size);
        EXPECT_EQ(icon->rgba.size(), std::size_t(image.size) * image.size * 4);
    }
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));
}

TEST(LoadIcon, PicksTheBestFit) {
    auto red16 = solid_png(16, 16, 255, 0, 0);
    auto green32 = solid_png(32, 32, 0, 255, 0);
    auto blue64 = solid_png(64, 64, 0, 0, 255);
    struct Case {
        std::vector<IconImage> group;
        // Channel index 0 is red, 1 is green and 2 is blue. The chosen image's channel must be 255
        // at every pixel.
        std::uint8_t channel; // which of red, green, blue the chosen image is
    };
    // The cases show the choice with 32 requested. An exact size wins regardless of order.
    // Otherwise the larger image is scaled down, even when a smaller one exists. A smaller image
    // is used only when it is the sole one.
    const Case cases[] = {
        {{{16, red16}, {32, green32}, {64, blue64}}, 1}, // exact
        {{{64, blue64}, {32, green32}, {16, red16}}, 1}, // order does not matter
        {{{16, red16}, {64, blue64}}, 2},                // larger scales down
        {{{16, red16}}, 0},                              // only a smaller one: scaled up
    };
    for (const Case& c : cases) {
        auto icon = load_icon(c.group, 32);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->width, 32u);
        EXPECT_EQ(icon->height, 32u);
        ASSERT_EQ(icon->rgba.size(), 32u * 32u * 4u);
        for (std::size_t i = 0; i < icon->rgba.size(); i += 4) {
            ASSERT_EQ(icon->rgba[i + c.channel], 255) << int(c.channel);
            ASSERT_EQ(icon->rgba[i + 3], 255);
        }
    }
}

TEST(LoadIcon, ScalingKeepsTransparentPixelsFromDarkeningEdges) {
    // A 64-pixel image whose left half is clear black and right half opaque white: the column
    // where they meet averages to half alpha but stays white.
    std::vector<std::uint8_t> pixels;
    // Columns 0–30 are clear black and columns 31–63 are opaque white.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            pixels.insert(pixels.end(),
                          x < 31 ? std::initializer_list<std::uint8_t>{0, 0, 0, 0}
                                 : std::initializer_list<std::uint8_t>{255, 255, 255, 255});
    auto png = encode_png(64, 64, pixels);

    const IconImage group[] = {{64, png}};
    auto icon = load_icon(group, 32);
    ASSERT_TRUE(icon);
    // Halving 64 to 32 puts source columns 30 and 31 into output column 15. Alpha averages 0 and
    // 255 to 128. Red stays 255, because the clear pixel's black carries no weight.
    const std::uint8_t* seam = &icon->rgba[15 * 4]; // source columns 30 and 31
    EXPECT_EQ(seam[0], 255);
    EXPECT_EQ(seam[3], 128);
}

TEST(LoadIcon, NothingFromAnEmptyOrDamagedGroup) {
    // No icon results from an empty group, from bytes with only a PNG signature, or from an image
    // of 64 × 32 that is not square.
    EXPECT_FALSE(load_icon({}, 32));
    const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
    const IconImage damaged[] = {{32, junk}};
    EXPECT_FALSE(load_icon(damaged, 32));
    auto wide = solid_png(64, 32, 0, 0, 0);
    const IconImage not_square[] = {{32, wide}};
    EXPECT_FALSE(load_icon(not_square, 32));
}

} // namespace
