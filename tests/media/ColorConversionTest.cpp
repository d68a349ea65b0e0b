/*
 * Checks the conversions between RGB pictures and YCbCr pixel buffers in both directions. Small
 * pictures are filled with known colours, rendered to full-range NV12 and sampled at single
 * pixels; hand-filled YCbCr buffers go the other way through Image::from. The constants generated
 * for the shader are parsed out of their text and compared with the same CPU results, so the two
 * paths cannot drift apart unnoticed. The last test covers inputs the converters turn down.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "kit/media/ColorConversion.h"
#include "kit/media/Image.h"
#include "kit/media/YCbCrMatrix.h"

namespace sorven {
namespace {

using RGB = std::array<int, 3>;
using YCbCr = std::array<int, 3>;

// The loop treats the picture as one run of width * height pixels, so it relies on rows without
// padding between them.
Image flat(int width, int height, RGB colour) {
    auto image = *Image::create(width, height);
    for (int i = 0; i < width * height; ++i) {
        std::uint8_t* p = image.mutablePixels() + i * 4;
        p[0] = static_cast<std::uint8_t>(colour[0]);
        p[1] = static_cast<std::uint8_t>(colour[1]);
        p[2] = static_cast<std::uint8_t>(colour[2]);
        p[3] = 255;
    }
    return image;
}

void paint(Image& image, int x, int y, RGB colour) {
    std::uint8_t* p = image.mutablePixels() + y * image.bytesPerRow() + x * 4;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(colour[c]);
}

// Luma has one byte per pixel, chroma one interleaved Cb, Cr pair per 2x2 block. Pixel (2, 1)
// therefore reads chroma row 0 at byte offset 2, the same pair as pixel (3, 0).
YCbCr sampleAt(const PixelBuffer& nv12, int x, int y) {
    const std::uint8_t* chroma = nv12.baseAddress(1) + (y / 2) * nv12.bytesPerRow(1) + (x / 2) * 2;
    return {nv12.baseAddress(0)[y * nv12.bytesPerRow(0) + x], chroma[0], chroma[1]};
}

// BT.709 full range, worked out by hand from Kr = 0.2126, Kb = 0.0722.
TEST(ColorConversion, MakesFullRangeBT709) {
    struct Case {
        RGB rgb;
        YCbCr expected;
    };
    // Red, for example: Y = 0.2126 * 255 = 54.2, Cb = (0 - 54.2) / 1.8556 + 128 = 98.8, and Cr =
    // (255 - 54.2) / 1.5748 + 128 = 255.5, which has to be clamped to 255 rather than wrap to 0.
    const Case cases[] = {
        {{255, 255, 255}, {255, 128, 128}}, {{0, 0, 0}, {0, 128, 128}},       {{128, 128, 128}, {128, 128, 128}},
        {{255, 0, 0}, {54, 99, 255}},       {{0, 255, 0}, {182, 30, 12}},     {{0, 0, 255}, {18, 255, 116}},
        {{30, 70, 110}, {64, 153, 106}},    {{200, 100, 50}, {118, 92, 180}},
    };
    for (const auto& c : cases) {
        const auto nv12 = flat(4, 4, c.rgb).render(PixelFormat::nv12FullRange);
        ASSERT_TRUE(nv12);
        EXPECT_EQ(sampleAt(*nv12, 1, 1), c.expected) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
        EXPECT_EQ(nv12->colorDescription(), (ColorDescription{ColorRange::full, ColorMatrix::bt709}));
    }
}

TEST(ColorConversion, ChromaIsTheMeanOfEachBlockAndOfPartialBlocksAtOddEdges) {
    auto image = flat(3, 3, {255, 255, 255});
    paint(image, 0, 0, {255, 0, 0});  // the top-left block: two red, two blue
    paint(image, 1, 0, {255, 0, 0});
    paint(image, 0, 1, {0, 0, 255});
    paint(image, 1, 1, {0, 0, 255});
    paint(image, 2, 2, {0, 255, 0});  // the corner block has one pixel
    paint(image, 2, 0, {0, 0, 0});    // the right-edge block: black over white
    const auto nv12 = image.render(PixelFormat::nv12FullRange);
    ASSERT_TRUE(nv12);
    // Luma stays that of the red pixel, 54, while the block's mean has Y = 36.3: Cb = (127.5 -
    // 36.3) / 1.8556 + 128 = 177.1 and Cr = (127.5 - 36.3) / 1.5748 + 128 = 185.9.
    EXPECT_EQ(sampleAt(*nv12, 0, 0), (YCbCr{54, 177, 186}));  // mean (127.5, 0, 127.5)
    // Chroma blocks at the edge average just the pixels that exist, so the corner is pure green
    // with no white or black mixed in.
    EXPECT_EQ(sampleAt(*nv12, 2, 2), (YCbCr{182, 30, 12}));
    EXPECT_EQ(sampleAt(*nv12, 2, 0)[1], 128);
    EXPECT_EQ(sampleAt(*nv12, 2, 1)[0], 255);
}

TEST(ColorConversion, ReadsYCbCrByItsColourDescription) {
    struct Case {
        PixelFormat format;
        ColorDescription color;
        YCbCr ycbcr;
        RGB expected;
    };
    // An empty description must read as BT.709 full range. In video range luma runs from 16 to
    // 235, so white is (235 - 16) * 255 / 219 = 255. The BT.601 rows would show about 24 of green
    // if the matrix were ignored.
    const Case cases[] = {
        {PixelFormat::nv12FullRange, {}, {54, 99, 255}, {255, 0, 0}},
        {PixelFormat::nv12FullRange, {}, {182, 30, 12}, {0, 255, 0}},
        {PixelFormat::nv12VideoRange, {ColorRange::video, ColorMatrix::bt709}, {16, 128, 128}, {0, 0, 0}},
        {PixelFormat::nv12VideoRange, {ColorRange::video, ColorMatrix::bt709}, {235, 128, 128}, {255, 255, 255}},
        {PixelFormat::nv12VideoRange, {ColorRange::video, ColorMatrix::bt601}, {81, 90, 240}, {255, 0, 0}},
        {PixelFormat::yuv420Planar, {ColorRange::video, ColorMatrix::bt601}, {81, 90, 240}, {255, 0, 0}},
        {PixelFormat::nv12FullRange, {ColorRange::full, ColorMatrix::bt601}, {76, 85, 255}, {254, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto buffer = PixelBuffer::create(c.format, 2, 2);
        buffer->setColorDescription(c.color);
        std::memset(buffer->mutableBaseAddress(0), c.ycbcr[0], buffer->bytesPerRow(0) * 2);
        // A 2x2 picture has a single chroma sample: the planar layout keeps Cb and Cr in planes 1
        // and 2, NV12 side by side in plane 1.
        if (c.format == PixelFormat::yuv420Planar) {
            buffer->mutableBaseAddress(1)[0] = static_cast<std::uint8_t>(c.ycbcr[1]);
            buffer->mutableBaseAddress(2)[0] = static_cast<std::uint8_t>(c.ycbcr[2]);
        } else {
            buffer->mutableBaseAddress(1)[0] = static_cast<std::uint8_t>(c.ycbcr[1]);
            buffer->mutableBaseAddress(1)[1] = static_cast<std::uint8_t>(c.ycbcr[2]);
        }
        const auto image = Image::from(*buffer);
        ASSERT_TRUE(image);
        const auto pixel = image->pixel(1, 1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(pixel[k], c.expected[k], 2) << "case " << (&c - cases) << " k " << k;
        EXPECT_EQ(pixel[3], 255);
    }
}

// The GPU kernel pastes this text in; evaluating it must give what the CPU
// conversion gives (so its column order is right).
TEST(ColorConversion, TheShaderConstantsAreTheCPUMatrix) {
    const std::string text = glslYCbCrConstants();
    // The numbers between the parentheses of "NAME = mat3(...)" or "vec3(...)".
    auto numbers = [&](const std::string& name) {
        std::vector<double> values;
        const auto at = text.find(name + " = ");
        EXPECT_NE(at, std::string::npos) << name << " in\n" << text;
        if (at == std::string::npos) return values;
        const auto open = text.find('(', at);
        const auto close = text.find(')', open);
        std::stringstream list(text.substr(open + 1, close - open - 1));
        for (std::string item; std::getline(list, item, ',');) values.push_back(std::stod(item));
        return values;
    };
    const auto forward = numbers("RGB_TO_YCBCR");
    const auto offset = numbers("YCBCR_OFFSET");
    const auto inverse = numbers("YCBCR_TO_RGB");
    ASSERT_EQ(forward.size(), 9u);
    ASSERT_EQ(offset.size(), 3u);
    ASSERT_EQ(inverse.size(), 9u);
    for (const RGB rgb : {RGB{255, 0, 0}, RGB{0, 255, 0}, RGB{0, 0, 255}, RGB{200, 100, 50}, RGB{17, 230, 99}}) {
        const auto nv12 = flat(2, 2, rgb).render(PixelFormat::nv12FullRange);
        const auto cpu = sampleAt(*nv12, 0, 0);
        double ycbcr[3];
        for (int row = 0; row < 3; ++row) {
            // Column-major: element (row, column) is at column * 3 + row.
            ycbcr[row] = offset[row];
            for (int column = 0; column < 3; ++column) ycbcr[row] += forward[column * 3 + row] * rgb[column] / 255.0;
            // The CPU result is rounded to whole numbers, which accounts for 0.5 of the tolerance.
            // The clamp is needed for pure red, whose Cr comes to about 255.5.
            EXPECT_NEAR(std::clamp(ycbcr[row], 0.0, 1.0) * 255.0, cpu[row], 0.51) << row;
        }
        // The way back starts from the unclamped values, so it has to return the colour almost
        // exactly; clamped ones would already have lost part of pure red and blue.
        for (int row = 0; row < 3; ++row) {
            double value = 0;
            for (int column = 0; column < 3; ++column)
                value += inverse[column * 3 + row] * (ycbcr[column] - offset[column]);
            EXPECT_NEAR(value * 255.0, rgb[row], 1e-3) << row;
        }
    }
}

TEST(ColorConversion, RefusesWhatItCannotConvert) {
    const auto image = flat(4, 4, {1, 2, 3});
    const PackedRGB source{image.pixels(), image.bytesPerRow(), 4, 4, 0, 1, 2};
    EXPECT_FALSE(convertToNV12FullRange(source, *PixelBuffer::create(PixelFormat::nv12FullRange, 4, 6)));
    EXPECT_FALSE(convertToNV12FullRange(source, *PixelBuffer::create(PixelFormat::nv12VideoRange, 4, 4)));
    std::vector<std::uint8_t> rgba(64);
    EXPECT_FALSE(convertYCbCrToRGBA(*PixelBuffer::create(PixelFormat::bgra, 4, 4), rgba.data(), 16));
    // The plane records are left at their defaults, so this buffer has no pixels the CPU can read.
    const PixelBuffer::PlaneMemory unmapped[2] = {};
    const auto gpuOnly = PixelBuffer::wrap(PixelFormat::nv12FullRange, 4, 4, unmapped, nullptr);
    EXPECT_FALSE(convertYCbCrToRGBA(*gpuOnly, rgba.data(), 16));
    EXPECT_FALSE(image.render(PixelFormat::oneComponent32Float));
}

}  // namespace
}  // namespace sorven
