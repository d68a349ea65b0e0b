// Measures of drawn pictures for the overlay tests: where the ink is and
// what colour it has, so drawings are checked without golden bitmaps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "kit/media/Image.h"

namespace sorven::test {

struct InkBox {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    double centreX() const { return (left + right) / 2.0; }
};

// Pixels with alpha above `threshold` in rows [top, bottom); nothing when none.
inline std::optional<InkBox> inkBox(const Image& image, int top = 0, int bottom = -1, int threshold = 64) {
    if (bottom < 0) bottom = image.height();
    std::optional<InkBox> box;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y)[3] <= threshold) continue;
            if (!box) box = InkBox{x, y, x, y};
            box->left = std::min(box->left, x), box->right = std::max(box->right, x);
            box->top = std::min(box->top, y), box->bottom = std::max(box->bottom, y);
        }
    }
    return box;
}

// The straight colour shared by most fully opaque pixels, 0xRRGGBB.
inline std::uint32_t dominantOpaqueColour(const Image& image) {
    std::uint32_t best = 0;
    std::size_t bestCount = 0;
    std::unordered_map<std::uint32_t, std::size_t> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const auto p = image.pixel(x, y);
            if (p[3] != 255) continue;
            const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
            if (++counts[rgb] > bestCount) best = rgb, bestCount = counts[rgb];
        }
    return best;
}

// Pixels of `image` drawn with any ink at all.
inline std::size_t inkedPixels(const Image& image) {
    std::size_t count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y)[3] != 0;
    return count;
}

}  // namespace sorven::test
