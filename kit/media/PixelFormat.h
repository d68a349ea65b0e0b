// The pixel formats that frames travel in, named by the four-character codes
// the phone and the wire use, with the plane layout each one has.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sorven {

constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// "420f" for '420f'; codes with unprintable bytes come out in hexadecimal.
std::string fourCharCodeText(std::uint32_t code);

enum class PixelFormat : std::uint32_t {
    // Bi-planar 4:2:0, full-range luma plane then interleaved CbCr: the
    // format of every live frame.
    nv12FullRange = fourCharCode("420f"),
    // The same layout with video-range levels, as some decoders emit.
    nv12VideoRange = fourCharCode("420v"),
    // One plane of 8-bit blue, green, red, alpha.
    bgra = fourCharCode("BGRA"),
};

struct PlaneLayout {
    std::size_t bytesPerPixel;  // per sample group of the plane (2 for CbCr pairs)
    int horizontalShift;        // plane width = ceil(width / 2^shift)
    int verticalShift;
};

struct PixelFormatLayout {
    std::size_t planeCount;
    bool planar;
    std::array<PlaneLayout, 3> planes;
};

// Null for a code this system does not lay out.
const PixelFormatLayout* pixelFormatLayout(PixelFormat format);
inline const PixelFormatLayout* pixelFormatLayout(std::uint32_t code) {
    return pixelFormatLayout(static_cast<PixelFormat>(code));
}

}  // namespace sorven
