/*
 * Checks Image as the common form that pictures are converted through: packed buffers of either
 * byte order are made from it and read back, large pictures are capped to a size, and
 * premultiplied colour is turned straight. The tests write through mutablePixels and read through
 * pixel, so both must agree on the memory layout.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kit/media/Image.h"

namespace sorven {
namespace {

TEST(Image, ReadsPackedBuffersInTheirByteOrder) {
    const std::array<std::uint8_t, 4> rgba{200, 100, 50, 255};
    for (const auto format : {PixelFormat::bgra, PixelFormat::argb32}) {
        auto image = *Image::create(5, 3);
        // Pixel (4, 2) is the last of the last row; with an odd width, a mistaken row stride in
        // render or from would move it.
        std::uint8_t* p = image.mutablePixels() + 2 * image.bytesPerRow() + 4 * 4;
        std::copy(rgba.begin(), rgba.end(), p);
        const auto buffer = image.render(format);
        ASSERT_TRUE(buffer);
        EXPECT_TRUE(buffer->isGpuCompatible());
        const std::uint8_t* q = buffer->baseAddress() + 2 * buffer->bytesPerRow() + 4 * 4;
        if (format == PixelFormat::bgra) {
            EXPECT_EQ(std::vector(q, q + 4), (std::vector<std::uint8_t>{50, 100, 200, 255}));
        } else {
            EXPECT_EQ(std::vector(q, q + 4), (std::vector<std::uint8_t>{255, 200, 100, 50}));
        }
        const auto back = Image::from(*buffer);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->pixel(4, 2), rgba);
        // Untouched pixels are transparent black, and keep their zero alpha through both byte
        // orders.
        EXPECT_EQ(back->pixel(0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    }
    EXPECT_FALSE(Image::from(*PixelBuffer::create(PixelFormat::depthFloat32, 4, 4)));
    EXPECT_EQ(Image::create(3, 2)->pixelValues().size(), 24u);
    EXPECT_FALSE(Image::create(0, 2));
}

TEST(Image, PixelRepresentationsAreCappedSideBySide) {
    auto large = *Image::create(4000, 3000);
    for (std::size_t i = 0; i < 4000u * 3000u; ++i) {
        large.mutablePixels()[i * 4 + 1] = 255;  // opaque green
        large.mutablePixels()[i * 4 + 3] = 255;
    }
    struct Case {
        Size<double> maxSize;
        std::optional<Size<std::int64_t>> expected;
    };
    // A bound that is zero, negative or NaN gives no picture. NaN needs its own row because NaN <=
    // 0 is false, so a plain test for that would let it through.
    const Case cases[] = {
        {{1000, 1000}, Size<std::int64_t>{1000, 1000}},  // each side capped on its own
        {{5000, 5000}, Size<std::int64_t>{4000, 3000}},
        {{1920.7, 5000}, Size<std::int64_t>{1920, 3000}},
        {{0, 100}, std::nullopt},
        {{-5, 100}, std::nullopt},
        {{NAN, 100}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto scaled = large.pixelRepresentation(c.maxSize);
        ASSERT_EQ(scaled.has_value(), c.expected.has_value()) << c.maxSize.width;
        if (!scaled) continue;
        EXPECT_EQ(scaled->size(), *c.expected);
        const auto centre = scaled->pixel(scaled->width() / 2, scaled->height() / 2);
        EXPECT_EQ(centre, (std::array<std::uint8_t, 4>{0, 255, 0, 255}));
        EXPECT_EQ(scaled->pixel(scaled->width() - 1, scaled->height() - 1), centre);  // no dark edge
    }
}

TEST(Image, UnpremultipliesForStraightAlphaFiles) {
    auto image = *Image::create(3, 1);
    const std::uint8_t premultiplied[] = {64, 32, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255};
    std::copy(std::begin(premultiplied), std::end(premultiplied), image.mutablePixels());
    // Straight is premultiplied * 255 / alpha: 64 at alpha 128 gives 127.5, rounded to 128, and 32
    // gives 64. At alpha 0 there is nothing to divide by, so the colour stays zero.
    const auto straight = image.unpremultiplied();
    EXPECT_EQ(straight.pixel(0, 0), (std::array<std::uint8_t, 4>{128, 64, 0, 128}));
    EXPECT_EQ(straight.pixel(1, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(straight.pixel(2, 0), (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
}

}  // namespace
}  // namespace sorven
