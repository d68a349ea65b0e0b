/*
 * Converts pixels in 32-bit integer arithmetic: matrix coefficients are scaled to fixed point
 * before the pixel loops, and half a unit is added to each sum before the scale is removed, so
 * results round instead of truncating. Towards YCbCr, one pass writes luma for each pixel and a
 * second averages blocks of up to 2×2 pixels into interleaved chroma. The way back reuses one
 * chroma pair for the whole block. Formats and planes are checked before the first write, so a
 * false return leaves the pixels of the output untouched.
 */
#include "kit/media/ColorConversion.h"

#include <algorithm>
#include <cmath>

#include "kit/media/YCbCrMatrix.h"

namespace sorven {

namespace {

// Fixed point with 16 fraction bits: exact enough that only values within
// 1/4000 of a rounding boundary can come out one code value apart from the
// real-number formula.
constexpr int fractionBits = 16;
constexpr int one = 1 << fractionBits;

// The cast truncates towards zero, so the half must carry the sign of the value. 0.2126 becomes
// 13932.95, then 13933; adding +0.5 to a negative value would pull it towards zero.
constexpr std::int32_t fixed(double value) { return static_cast<std::int32_t>(value * one + (value < 0 ? -0.5 : 0.5)); }

// One row of weights per output component, each in units of 1/65536.
struct ForwardMatrix {
    std::int32_t yR, yG, yB, cbR, cbG, cbB, crR, crG, crB;
};

constexpr ForwardMatrix bt709Forward{
    fixed(bt709Coefficients.yR()),  fixed(bt709Coefficients.yG()),  fixed(bt709Coefficients.yB()),
    fixed(bt709Coefficients.cbR()), fixed(bt709Coefficients.cbG()), fixed(bt709Coefficients.cbB()),
    fixed(bt709Coefficients.crR()), fixed(bt709Coefficients.crG()), fixed(bt709Coefficients.crB()),
};

inline std::uint8_t clampByte(std::int32_t value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

// On false the four outputs keep whatever the caller had in them.
bool packedRGBOffsets(PixelFormat format, int& red, int& green, int& blue, int& alpha) {
    switch (format) {
        case PixelFormat::bgra: red = 2, green = 1, blue = 0, alpha = 3; return true;
        case PixelFormat::argb32: red = 1, green = 2, blue = 3, alpha = 0; return true;
        default: return false;
    }
}

bool convertToNV12FullRange(const PackedRGB& source, const PixelBuffer& destination) {
    if (destination.pixelFormat() != PixelFormat::nv12FullRange || destination.width() != source.width ||
        destination.height() != source.height || !source.data || !destination.mutableBaseAddress(0) ||
        !destination.mutableBaseAddress(1)) {
        return false;
    }
    constexpr auto& m = bt709Forward;
    const auto lock = destination.lock(false);
    const int width = source.width;
    const int height = source.height;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = source.data + static_cast<std::size_t>(y) * source.bytesPerRow;
        std::uint8_t* luma =
            destination.mutableBaseAddress(0) + static_cast<std::size_t>(y) * destination.bytesPerRow(0);
        for (int x = 0; x < width; ++x, in += 4) {
            const std::int32_t r = in[source.red], g = in[source.green], b = in[source.blue];
            // Pure red gives 13933 * 255 + 32768 = 3585683, which shifts down to 54.
            luma[x] = clampByte((m.yR * r + m.yG * g + m.yB * b + one / 2) >> fractionBits);
        }
    }
    for (int cy = 0; cy < (height + 1) / 2; ++cy) {
        // An odd height leaves one row for the last block, and an odd width one column, so the
        // sums never read past the picture.
        const int rows = std::min(2, height - 2 * cy);
        std::uint8_t* chroma =
            destination.mutableBaseAddress(1) + static_cast<std::size_t>(cy) * destination.bytesPerRow(1);
        for (int cx = 0; cx < (width + 1) / 2; ++cx) {
            const int columns = std::min(2, width - 2 * cx);
            std::int32_t r = 0, g = 0, b = 0;
            for (int dy = 0; dy < rows; ++dy) {
                const std::uint8_t* in =
                    source.data + static_cast<std::size_t>(2 * cy + dy) * source.bytesPerRow + 8 * cx;
                for (int dx = 0; dx < columns; ++dx, in += 4) {
                    r += in[source.red];
                    g += in[source.green];
                    b += in[source.blue];
                }
            }
            // The mean of the block through the matrix, plus 128, rounded.
            // Both sums are positive (chroma of any colour is above 0), so
            // the division rounds down as the formula needs.
            const std::int32_t count = rows * columns;
            // Sums stay undivided until the end, so each result is rounded only once, and 128 and
            // the half are scaled by count to match. For four pure red pixels Cr is 32768 * 1020 +
            // 33685504 = 67108864; divided by 262144 that is 256, which the clamp brings to 255.
            const std::int32_t bias = (128 * count << fractionBits) + (count << (fractionBits - 1));
            chroma[2 * cx] = clampByte((m.cbR * r + m.cbG * g + m.cbB * b + bias) / (count << fractionBits));
            chroma[2 * cx + 1] = clampByte((m.crR * r + m.crG * g + m.crB * b + bias) / (count << fractionBits));
        }
    }
    // Readers such as convertYCbCrToRGBA pick matrix and range from this description, so it must
    // match the coefficients used above.
    destination.setColorDescription({ColorRange::full, ColorMatrix::bt709});
    return true;
}

bool convertYCbCrToRGBA(const PixelBuffer& source, std::uint8_t* rgba, std::size_t rgbaBytesPerRow) {
    const auto format = source.pixelFormat();
    const bool biPlanar = format == PixelFormat::nv12FullRange || format == PixelFormat::nv12VideoRange;
    if (!biPlanar && format != PixelFormat::yuv420Planar) return false;
    for (std::size_t i = 0; i < source.planeCount(); ++i) {
        if (!source.baseAddress(i)) return false;
    }
    const auto color = source.colorDescription();
    const auto& k = coefficientsFor(color.matrix);
    const auto range = rangeScaling(color.range);
    const std::int32_t lumaScale = fixed(range.lumaScale);
    const auto lumaOffset = static_cast<std::int32_t>(range.lumaOffset);
    // The range's chroma scale is folded into the coefficients, sparing the pixel loop a
    // multiplication.
    const std::int32_t rCr = fixed(k.rCr() * range.chromaScale);
    const std::int32_t gCb = fixed(k.gCb() * range.chromaScale);
    const std::int32_t gCr = fixed(k.gCr() * range.chromaScale);
    const std::int32_t bCb = fixed(k.bCb() * range.chromaScale);

    const auto lock = source.lock(true);
    for (int y = 0; y < source.height(); ++y) {
        const std::uint8_t* luma = source.baseAddress(0) + static_cast<std::size_t>(y) * source.bytesPerRow(0);
        const auto chromaRow = static_cast<std::size_t>(y / 2);
        const std::uint8_t* cbRow = source.baseAddress(1) + chromaRow * source.bytesPerRow(1);
        // In the bi-planar formats Cr follows its Cb in the same row, hence the start one byte
        // later and the step of 2. Pixel x = 5 reads bytes 4 and 5 of the row there, and index 2
        // of each plane in the planar format.
        const std::uint8_t* crRow = biPlanar ? cbRow + 1 : source.baseAddress(2) + chromaRow * source.bytesPerRow(2);
        const int step = biPlanar ? 2 : 1;
        std::uint8_t* out = rgba + static_cast<std::size_t>(y) * rgbaBytesPerRow;
        for (int x = 0; x < source.width(); ++x, out += 4) {
            // The rounding half is added here once and serves all three channels.
            const std::int32_t yy = (luma[x] - lumaOffset) * lumaScale + one / 2;
            const std::int32_t cb = cbRow[(x / 2) * step] - 128;
            const std::int32_t cr = crRow[(x / 2) * step] - 128;
            // Extreme chroma can push a sum below 0 or above 255; the shift keeps the sign, so the
            // clamp sees it and saturates.
            out[0] = clampByte((yy + rCr * cr) >> fractionBits);
            out[1] = clampByte((yy + gCb * cb + gCr * cr) >> fractionBits);
            out[2] = clampByte((yy + bCb * cb) >> fractionBits);
            out[3] = 255;
        }
    }
    return true;
}

}  // namespace sorven
