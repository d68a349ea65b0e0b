// Writes the watermark picture, the full output frame (1920 x 1080) clear
// but for a badge in the lower right corner: a dark translucent rounded
// plate behind an opaque white bar with a ring on its left. Run by the
// build; the compositor stretches it over the whole output.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "kit/media/Image.h"
#include "kit/media/PixelBufferPng.h"

namespace {

constexpr int width = 1920;
constexpr int height = 1080;

// Rows counted from the top of the picture.
constexpr int plateLeft = 1600, plateRight = 1880, plateTop = 950, plateBottom = 1050, plateRadius = 24;
constexpr int barLeft = 1700, barRight = 1860, barTop = 985, barBottom = 1015;
constexpr double ringX = 1650, ringY = 1000, ringOuter = 30, ringInner = 18;

// Coverage of the rounded plate at a pixel, 0…1 with a one-pixel soft edge.
double plateCoverage(int x, int y) {
    const double cx = std::clamp<double>(x + 0.5, plateLeft + plateRadius, plateRight - plateRadius);
    const double cy = std::clamp<double>(y + 0.5, plateTop + plateRadius, plateBottom - plateRadius);
    const double distance = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
    return std::clamp(plateRadius + 0.5 - distance, 0.0, 1.0);
}

bool inMark(int x, int y) {
    if (x >= barLeft && x < barRight && y >= barTop && y < barBottom) return true;
    const double distance = std::hypot(x + 0.5 - ringX, y + 0.5 - ringY);
    return distance <= ringOuter && distance >= ringInner;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    auto image = sorven::Image::create(width, height);
    if (!image) return 1;
    for (int y = plateTop; y < plateBottom; ++y) {
        std::uint8_t* row = image->mutablePixels() + static_cast<std::size_t>(y) * image->bytesPerRow();
        for (int x = plateLeft; x < plateRight; ++x) {
            std::uint8_t* p = row + static_cast<std::size_t>(x) * sorven::Image::bytesPerPixel;
            if (inMark(x, y)) {
                p[0] = p[1] = p[2] = p[3] = 255;
                continue;
            }
            // Premultiplied black at 45 % of the plate's coverage.
            p[3] = static_cast<std::uint8_t>(std::lround(plateCoverage(x, y) * 0.45 * 255));
        }
    }
    const auto bytes = sorven::pngData(*image);
    const std::filesystem::path file(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (bytes.empty() || !out) {
        std::fprintf(stderr, "could not write the watermark to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
