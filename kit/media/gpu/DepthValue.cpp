/*
 * Reads one sample from a map's first plane while the map is locked, widening half floats by bit
 * manipulation. Checks that fail before the read all return the same fallback, which callers
 * cannot tell from a real 0.5.
 */
#include "kit/media/gpu/DepthValue.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace sorven::gpu {

float halfToFloat(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    const std::uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0) {
        // Zero or subnormal: mantissa · 2^-24.
        const float value = std::ldexp(static_cast<float>(mantissa), -24);
        // Negating the float keeps the sign of negative zero.
        return sign ? -value : value;
    }
    // Infinity or NaN; carrying the mantissa over keeps a NaN a NaN.
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    // The exponent bias goes from 15 to 127, hence 112: 0x3C00 has exponent 15, which becomes 127
    // and gives 1.0.
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

float depthValue(const PixelBuffer& map, double x, double y) {
    constexpr float outside = 0.5f;
    if (!std::isfinite(x) || !std::isfinite(y)) return outside;
    const double column = std::trunc(x), row = std::trunc(y);
    // Compared as doubles, so huge coordinates are rejected before the casts to size_t below.
    if (column < 0 || row < 0 || column >= map.width() || row >= map.height()) return outside;
    const auto* layout = pixelFormatLayout(map.pixelFormat());
    if (!layout) return outside;
    const bool half = layout->sampleType == SampleType::float16;
    // A map of smaller samples holds no 32-bit value to read.
    if (!half && layout->planes[0].bytesPerPixel < sizeof(float)) return outside;
    const auto lock = map.lock(true);
    const std::uint8_t* base = map.baseAddress(0);
    if (!base) return outside;
    const std::uint8_t* at = base + static_cast<std::size_t>(row) * map.bytesPerRow(0) +
                             static_cast<std::size_t>(column) * (half ? sizeof(std::uint16_t) : sizeof(float));
    float value;
    if (half) {
        std::uint16_t bits;
        // Copying the bytes avoids alignment and aliasing trouble.
        std::memcpy(&bits, at, sizeof bits);
        value = halfToFloat(bits);
    } else {
        std::memcpy(&value, at, sizeof value);
    }
    const auto format = map.pixelFormat();
    // A disparity of 0.25 gives 4, and 0 gives infinity.
    if (format == PixelFormat::disparityFloat16 || format == PixelFormat::disparityFloat32) return 1 / value;
    return value;
}

}  // namespace sorven::gpu
