// CPU conversions between packed 8-bit RGB pictures and YCbCr buffers, with
// the coefficients of YCbCrMatrix.h. Making '420f' always uses BT.709 full
// range (what every producer of live frames does); reading YCbCr follows the
// source buffer's colour description. Stateless; callers lock nothing, the
// functions lock the buffers they touch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/media/PixelBuffer.h"

namespace sorven {

// A packed picture of four bytes per pixel, with the byte offsets of red,
// green and blue inside a pixel (RGBA: 0, 1, 2; BGRA: 2, 1, 0; ARGB: 1, 2, 3).
// Colour channels may be premultiplied: alpha is not looked at, so a
// translucent pixel converts as if drawn over black.
struct PackedRGB {
    const std::uint8_t* data = nullptr;
    std::size_t bytesPerRow = 0;
    int width = 0;
    int height = 0;
    int red = 0;
    int green = 1;
    int blue = 2;
};

// Channel offsets of the packed buffer formats; false for other formats.
bool packedRGBOffsets(PixelFormat format, int& red, int& green, int& blue, int& alpha);

// Fills both planes of a '420f' buffer of the picture's size and sets its
// colour description to BT.709 full range. False when the buffer is not
// '420f', its size differs or its planes cannot be reached.
bool convertToNV12FullRange(const PackedRGB& source, const PixelBuffer& destination);

// Writes a YCbCr buffer ('420f', '420v', 'y420') as RGBA with opaque alpha
// into `rgba` (width × height pixels, `rgbaBytesPerRow` apart), chroma
// shared by each 2×2 block. False for other formats or unreachable planes.
bool convertYCbCrToRGBA(const PixelBuffer& source, std::uint8_t* rgba, std::size_t rgbaBytesPerRow);

}  // namespace sorven
