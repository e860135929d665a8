/*
 * Picks one image from an icon group for a wanted size, decodes its PNG to RGBA with libpng's
 * simplified API and, when the decoded side differs, resamples it by area averaging. load_icon
 * drives the whole path: choose, decode, check that it is square, then scale.
 */
#include "config/icon.hpp"

#include <algorithm>

#include <png.h>

namespace palvex::config {

namespace {

std::optional<shell::Icon> decode_png(std::span<const std::uint8_t> png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return std::nullopt;
    // The format is set only after the header is read, so the buffer sized below holds four bytes
    // per pixel.
    image.format = PNG_FORMAT_RGBA;
    shell::Icon icon;
    icon.width = image.width;
    icon.height = image.height;
    // With RGBA and a row stride of 0 this is width*height*4, e.g. 48x48 gives 9216 bytes.
    icon.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return icon;
}

// Area average over premultiplied colour, so transparent pixels lend no colour to the edges
// of the rounded corners. Good enough for the rare desktop whose size the group lacks.
shell::Icon scale(const shell::Icon& src, std::uint32_t size) {
    shell::Icon dst;
    dst.width = dst.height = size;
    dst.rgba.resize(std::size_t(size) * size * 4);
    for (std::uint32_t y = 0; y < size; ++y) {
        // Output row y covers source rows [y0, y1). The max keeps at least one row when enlarging.
        // E.g. 256 to 32: y=1 covers rows 8 to 15. For 16 to 32: y=3 gives y0=1, y1=max(2,2)=2.
        std::uint32_t y0 = y * src.height / size;
        std::uint32_t y1 = std::max(y0 + 1, (y + 1) * src.height / size);
        for (std::uint32_t x = 0; x < size; ++x) {
            std::uint32_t x0 = x * src.width / size;
            std::uint32_t x1 = std::max(x0 + 1, (x + 1) * src.width / size);
            std::uint64_t r = 0, g = 0, b = 0, a = 0, n = 0;
            for (std::uint32_t sy = y0; sy < y1; ++sy) {
                for (std::uint32_t sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = &src.rgba[(std::size_t(sy) * src.width + sx) * 4];
                    r += p[0] * p[3];
                    g += p[1] * p[3];
                    b += p[2] * p[3];
                    a += p[3];
                    ++n;
                }
            }
            std::uint8_t* q = &dst.rgba[(std::size_t(y) * size + x) * 4];
            // When every covered pixel is transparent, the colour stays at the zeros from resize.
            // Otherwise adding a/2 rounds to nearest.
            if (a != 0) {
                q[0] = std::uint8_t((r + a / 2) / a);
                q[1] = std::uint8_t((g + a / 2) / a);
                q[2] = std::uint8_t((b + a / 2) / a);
            }
            // Alpha is the plain rounded mean over n pixels: alphas 255 and 0 give (255+1)/2 =
            // 128.
            q[3] = std::uint8_t((a + n / 2) / n);
        }
    }
    return dst;
}

} // namespace

std::optional<shell::Icon> load_icon(IconGroup group, std::uint32_t size) {
    if (group.empty() || size == 0) return std::nullopt;
    const IconImage* best = nullptr;
    for (const IconImage& image : group) {
        // The first image is the starting candidate, and on equal sizes the earlier image is kept.
        if (!best) {
            best = &image;
            continue;
        }
        // E.g. size 40 from the 16 to 256 group: 48 fits and is the smallest that fits, so it
        // wins. For size 300 nothing fits, so 256, the largest, is taken.
        bool fits = image.size >= size, best_fits = best->size >= size;
        // A larger image scales down cleanly, a smaller one only blurs.
        if ((fits && !best_fits) || (fits && image.size < best->size) ||
            (!fits && !best_fits && image.size > best->size))
            best = &image;
    }
    auto icon = decode_png(best->png);
    // The decoded picture decides, not the group's size field: a non-square or empty one is
    // refused.
    if (!icon || icon->width != icon->height || icon->width == 0) return std::nullopt;
    if (icon->width != size) return scale(*icon, size);
    return icon;
}

} // namespace palvex::config
