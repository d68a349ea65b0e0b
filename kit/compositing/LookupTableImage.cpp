/*
 * Paints the lookup picture by calling the given look once per texel with the colour that the
 * texel's position stands for, and stores the answer as opaque bytes.
 */
#include "kit/compositing/LookupTableImage.h"

#include <algorithm>
#include <cmath>

namespace sorven {

std::optional<Image> lookupTableImage(const ColorLook& look) {
    auto image = Image::create(lookupTableSide, lookupTableSide);
    if (!image) return std::nullopt;
    // Dividing by 63, not 64, makes the last level exactly 1.0.
    const double top = lookupTableLevels - 1;
    const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    for (int y = 0; y < lookupTableSide; ++y) {
        std::uint8_t* row = image->mutablePixels() + static_cast<std::size_t>(y) * image->bytesPerRow();
        for (int x = 0; x < lookupTableSide; ++x) {
            // At x = 70, y = 130 the tile is column 1, row 2, so blue is 2 * 8 + 1 = 17, with red
            // 6 and green 2.
            const int blue = (y / lookupTableLevels) * 8 + x / lookupTableLevels;
            const auto out = look((x % lookupTableLevels) / top, (y % lookupTableLevels) / top, blue / top);
            std::uint8_t* p = row + static_cast<std::size_t>(x) * Image::bytesPerPixel;
            p[0] = byte(out[0]), p[1] = byte(out[1]), p[2] = byte(out[2]), p[3] = 255;
        }
    }
    return image;
}

std::optional<Image> identityLookupTableImage() {
    return lookupTableImage([](double r, double g, double b) { return std::array<double, 3>{r, g, b}; });
}

}  // namespace sorven
