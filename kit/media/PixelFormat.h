// The pixel formats that frames travel in, named by the four-character codes
// the phone and the wire use, with the plane layout of each format this
// system lays out, and the names of the wider family of format codes that
// logs and diagnostics print. Plain values: usable from any thread.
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
    // Three planes Y, Cb, Cr, 4:2:0, video range.
    yuv420Planar = fourCharCode("y420"),
    // One plane of 8-bit blue, green, red, alpha (premultiplied).
    bgra = fourCharCode("BGRA"),
    // One plane of 8-bit alpha, red, green, blue (premultiplied); the code
    // is the number 32, not four characters.
    argb32 = 0x00000020,
    // One 32-bit float per pixel: masks and the depth maps.
    oneComponent32Float = fourCharCode("L00f"),
    // One 16-bit half float per pixel: the person mask.
    oneComponent16Half = fourCharCode("L00h"),
    // Depth in metres and disparity (1/metres) as 32- or 16-bit floats.
    depthFloat32 = fourCharCode("fdep"),
    disparityFloat32 = fourCharCode("fdis"),
    depthFloat16 = fourCharCode("hdep"),
    disparityFloat16 = fourCharCode("hdis"),
};

constexpr std::uint32_t pixelFormatCode(PixelFormat format) { return static_cast<std::uint32_t>(format); }

struct PlaneLayout {
    std::size_t bytesPerPixel;  // per sample group of the plane (2 for CbCr pairs)
    int horizontalShift;        // plane width = ceil(width / 2^shift)
    int verticalShift;
};

// The component type of a single-component format, for code that reads
// samples (depth look-ups, mask thresholds).
enum class SampleType { unsignedByte, float16, float32 };

struct PixelFormatLayout {
    std::size_t planeCount;  // memory planes: 1 for the packed formats
    bool planar;             // false for a packed single-plane format
    std::array<PlaneLayout, 3> planes;
    bool yCbCr;  // planes hold luma and chroma rather than colour or samples
    SampleType sampleType;
};

// Null for a code this system does not lay out.
const PixelFormatLayout* pixelFormatLayout(PixelFormat format);
inline const PixelFormatLayout* pixelFormatLayout(std::uint32_t code) {
    return pixelFormatLayout(static_cast<PixelFormat>(code));
}

// "kCVPixelFormatType_" followed by the name of the well-known format code
// (53 names: "kCVPixelFormatType_420YpCbCr8BiPlanarFullRange" for '420f'),
// or "UNKNOWN" for any other value, the depth formats included.
std::string pixelFormatName(std::uint32_t code);

}  // namespace sorven
