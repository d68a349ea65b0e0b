// Writes the theme images (colour lookup tables and gradients) as PNG files
// into the folder given on the command line; run by the build.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kit/compositing/LookupTableImage.h"
#include "kit/media/PixelBufferPng.h"

namespace {

using sorven::ColorLook;
using sorven::Image;
using RGB = std::array<double, 3>;

// These are the BT.709 luma weights. They sum to 1, so a grey keeps its own value: luma(0.5, 0.5,
// 0.5) is 0.5.
double luma(double r, double g, double b) { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }
// Leaves 0, 0.5 and 1 where they are and moves the values between them toward the middle. With
// strength 0.35, 0.25 becomes about 0.283 and 0.75 about 0.717.
double sCurve(double v, double strength) { return v + strength * v * (1 - v) * (2 * v - 1) * -1; }
// Scales each channel's distance from the luma: 0 gives grey, 1 changes nothing, and the luma
// itself is kept. Nothing is clamped, so pure red at 1.2 gives a red of about 1.157 and a green of
// about -0.043.
RGB saturate(RGB c, double amount) {
    const double y = luma(c[0], c[1], c[2]);
    return {y + (c[0] - y) * amount, y + (c[1] - y) * amount, y + (c[2] - y) * amount};
}
// Shadows pulled toward one colour, highlights toward another.
RGB splitTone(RGB c, RGB shadows, RGB highlights, double amount) {
    const double y = luma(c[0], c[1], c[2]);
    RGB out;
    // A tint component of 0.5 is neutral, and the luma weights the two tints. With LUT-Lisbon's
    // numbers, black becomes (-0.015, 0, 0.03) and white (1.045, 1.015, 0.97), so results may
    // leave 0…1 here too.
    for (int i = 0; i < 3; ++i) out[i] = c[i] + amount * ((1 - y) * (shadows[i] - 0.5) + y * (highlights[i] - 0.5));
    return out;
}

// The table is built on the first call and shared afterwards. Each name is also the stem of the
// PNG's file name, so renaming an entry renames the file it produces.
const std::vector<std::pair<const char*, ColorLook>>& looks() {
    static const std::vector<std::pair<const char*, ColorLook>> all{
        {"LUT-Lisbon",
         [](double r, double g, double b) {
             return splitTone({r, g, b}, {0.45, 0.5, 0.6}, {0.65, 0.55, 0.4}, 0.3);
         }},
        {"LUT-Berlin",
         [](double r, double g, double b) {
             // Saturation is changed before the tint is added, so the tint keeps its full strength
             // instead of being muted with the picture's colours.
             return splitTone(saturate({r, g, b}, 0.7), {0.4, 0.5, 0.55}, {0.55, 0.55, 0.5}, 0.3);
         }},
        {"LUT-LosAngeles",
         [](double r, double g, double b) {
             return splitTone({r, g, b}, {0.5, 0.4, 0.55}, {0.7, 0.55, 0.35}, 0.35);
         }},
        {"PK-Kodak-Killer-40",
         [](double r, double g, double b) {
             RGB c = saturate({r, g, b}, 1.15);
             for (auto& v : c) v = sCurve(v, 0.35);
             return splitTone(c, {0.45, 0.5, 0.5}, {0.62, 0.55, 0.45}, 0.25);
         }},
        {"LUT-Tokyo",
         [](double r, double g, double b) {
             return splitTone(saturate({r, g, b}, 1.1), {0.4, 0.45, 0.65}, {0.6, 0.5, 0.6}, 0.35);
         }},
        {"LUT-Paris",
         [](double r, double g, double b) {
             return splitTone(saturate({r, g, b}, 0.9), {0.55, 0.48, 0.5}, {0.62, 0.55, 0.5}, 0.3);
         }},
        {"LUT-Reykjavik",
         [](double r, double g, double b) {
             return splitTone(saturate({r, g, b}, 0.75), {0.42, 0.5, 0.6}, {0.5, 0.55, 0.6}, 0.35);
         }},
        {"LUT-Singapore",
         [](double r, double g, double b) {
             return splitTone(saturate({r, g, b}, 1.2), {0.4, 0.55, 0.5}, {0.6, 0.6, 0.45}, 0.3);
         }},
        {"LUT-Talinn",
         [](double r, double g, double b) {
             return splitTone(saturate({r, g, b}, 0.85), {0.45, 0.45, 0.6}, {0.58, 0.58, 0.5}, 0.3);
         }},
        {"LUT-Dallas",
         [](double r, double g, double b) {
             // The curve comes after the tint here, so it bends the tinted values as well; in
             // PK-Kodak-Killer-40 the tint is added to channels already curved.
             RGB c = splitTone({r, g, b}, {0.55, 0.45, 0.4}, {0.7, 0.58, 0.38}, 0.4);
             for (auto& v : c) v = sCurve(v, 0.25);
             return c;
         }},
    };
    return all;
}

// A vertical gradient from `top` to `bottom`, colours and alphas 0…1, premultiplied.
std::optional<Image> gradient(std::array<double, 4> top, std::array<double, 4> bottom) {
    auto image = Image::create(480, 270);
    if (!image) return std::nullopt;
    for (int y = 0; y < image->height(); ++y) {
        // Dividing by height - 1 makes t exactly 0 on the first row and 1 on the last, so both end
        // colours are reached.
        const double t = y / double(image->height() - 1);
        std::array<double, 4> c;
        for (int i = 0; i < 4; ++i) c[i] = top[i] + (bottom[i] - top[i]) * t;
        // Rows are found by the image's own stride, which need not equal width times bytes per
        // pixel.
        std::uint8_t* row = image->mutablePixels() + static_cast<std::size_t>(y) * image->bytesPerRow();
        for (int x = 0; x < image->width(); ++x) {
            std::uint8_t* p = row + static_cast<std::size_t>(x) * Image::bytesPerPixel;
            // Colour and alpha are interpolated separately and multiplied only here. The top row
            // of Gradient-LA has red 1.0 * 0.6 * 255 = 153 and green 0.55 * 0.6 * 255 = 84.15,
            // stored as 84. Inputs must stay within 0…1 to fit a byte.
            for (int i = 0; i < 3; ++i) p[i] = static_cast<std::uint8_t>(std::lround(c[i] * c[3] * 255));
            p[3] = static_cast<std::uint8_t>(std::lround(c[3] * 255));
        }
    }
    return image;
}

bool write(const std::filesystem::path& folder, const char* name, const std::optional<Image>& image) {
    // An image that could not be made counts as a failed write, and no file is opened for it.
    if (!image) return false;
    const auto bytes = sorven::pngData(*image);
    std::ofstream out(folder / (std::string(name) + ".png"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        // A usage error exits with 2 and a failed image with 1, so the caller can tell them apart.
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    bool ok = true;
    // write stands to the left of && so that it runs even after an earlier failure; the other way
    // round, the first failure would skip the remaining images.
    for (const auto& [name, look] : looks()) ok = write(folder, name, sorven::lookupTableImage(look)) && ok;
    ok = write(folder, "Gradient-LA", gradient({1.0, 0.55, 0.3, 0.6}, {0.55, 0.3, 0.75, 0.6})) && ok;
    // Both ends share one colour and only alpha falls, from 0.35 to 0, so the image fades out
    // without shifting hue.
    ok = write(folder, "Gradient-Stockholm", gradient({0.75, 0.85, 1.0, 0.35}, {0.75, 0.85, 1.0, 0.0})) && ok;
    if (!ok) std::fprintf(stderr, "could not write the theme images into %s\n", folder.c_str());
    return ok ? 0 : 1;
}
