// Depth read at a point of depth and disparity maps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "kit/media/gpu/DepthValue.h"

namespace sorven::gpu {
namespace {

// A 4 x 3 map holding `value` at (1, 2) and 9 elsewhere.
PixelBuffer map(PixelFormat format, float value) {
    auto buffer = PixelBuffer::create(format, 4, 3);
    EXPECT_TRUE(buffer);
    const bool half = format == PixelFormat::depthFloat16 || format == PixelFormat::disparityFloat16;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const float v = (x == 1 && y == 2) ? value : 9.0f;
            // Rows may be padded, so the offset uses the buffer's own row length and not 4 times
            // the sample size. For (1, 2) in a half map it is two rows plus 2 bytes.
            std::uint8_t* at = buffer->mutableBaseAddress(0) + y * buffer->bytesPerRow(0) + x * (half ? 2 : 4);
            // Half samples are looked up, not converted: any value other than 0.25 and 2.0 is
            // stored as 9.0. A new row for a half format has to use one of those two or extend the
            // lookup.
            if (half) {
                // Exact halves only: 0.25, 2.0 and 9.0.
                const std::uint16_t bits = v == 0.25f ? 0x3400 : v == 2.0f ? 0x4000 : 0x4880;
                std::memcpy(at, &bits, 2);
            } else {
                std::memcpy(at, &v, 4);
            }
        }
    }
    return *buffer;
}

TEST(DepthValueTest, ReadsDepthAndInvertsDisparity) {
    // Disparity is inverted, so 2.0 reads as 0.5. A point outside the map or not finite also gives
    // 0.5, which the depth rows can tell from the stored 2.0 and 9.0. Fractions are cut off
    // towards zero: (1.9, 2.2) reads (1, 2), and -0.5 is still column 0 while -1 is outside.
    const struct {
        PixelFormat format;
        float stored;
        double x, y;
        float expected;
    } rows[] = {
        {PixelFormat::depthFloat32, 2.0f, 1, 2, 2.0f},
        {PixelFormat::disparityFloat32, 2.0f, 1, 2, 0.5f},
        {PixelFormat::depthFloat16, 0.25f, 1.9, 2.2, 0.25f},
        {PixelFormat::disparityFloat16, 2.0f, 1, 2, 0.5f},
        {PixelFormat::depthFloat32, 2.0f, -0.5, 0, 9.0f},  // truncated to column 0
        {PixelFormat::depthFloat32, 2.0f, 4, 0, 0.5f},     // x at the width
        {PixelFormat::depthFloat32, 2.0f, 0, 3, 0.5f},
        {PixelFormat::depthFloat32, 2.0f, -1, 0, 0.5f},
        {PixelFormat::depthFloat32, 2.0f, std::numeric_limits<double>::quiet_NaN(), 0, 0.5f},
        {PixelFormat::depthFloat32, 2.0f, 0, std::numeric_limits<double>::infinity(), 0.5f},
    };
    for (const auto& row : rows) {
        // Exact comparison is fine here: 0.25, 0.5, 2 and 9 all have exact float values.
        EXPECT_EQ(depthValue(map(row.format, row.stored), row.x, row.y), row.expected)
            << fourCharCodeText(static_cast<std::uint32_t>(row.format)) << " at " << row.x << "," << row.y;
    }
    // A map of byte samples has no depth to read.
    auto luma = PixelBuffer::create(PixelFormat::nv12FullRange, 4, 4);
    // The point (3, 3) lies inside this 4 x 4 buffer, so the 0.5 comes from the format and not
    // from the range check.
    EXPECT_EQ(depthValue(*luma, 3, 3), 0.5f);
}

TEST(DepthValueTest, HalfFloats) {
    EXPECT_EQ(halfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(halfToFloat(0xC000), -2.0f);
    // The largest finite half, (2 - 1/1024) * 2^15 = 65504.
    EXPECT_EQ(halfToFloat(0x7BFF), 65504.0f);
    // The smallest subnormal: it has no implicit leading one, so its value is 1/1024 * 2^-14 =
    // 2^-24.
    EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_TRUE(std::isinf(halfToFloat(0x7C00)));
    // NaN is unequal to everything, itself included, so it cannot be checked with EXPECT_EQ.
    EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
}

}  // namespace
}  // namespace sorven::gpu
