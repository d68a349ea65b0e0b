// Converts a picture to packed 32-bit RGB at a requested size, reading the
// buffer's planes in place and writing straight into the caller's memory.
//
// NV12 pictures ('420f', '420v': every live picture) go through libyuv's
// SIMD rows: halved as NV12 with a box filter while they stay at least twice
// the target's size, converted to RGB, and scaled bilinearly over the ratio
// that is left (under two), so a 1080p picture in an 840-pixel canvas is
// converted at 960 x 540, not at its own size. Other formats, and every
// format when the converter is made with `Backend::swscale`, go through
// libswscale (a box filter when shrinking, bilinear when growing), whose
// scaler is kept while the source format, size, colour description and the
// target size stay the same; after a failure it is dropped, so the next
// picture builds a fresh one.
//
// Owned by one queue at a time (the preview's conversion queue).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/media/PixelBuffer.h"
#include "kit/media/ffmpeg/FFmpegHandles.h"

namespace sorven {

class PictureConverter {
public:
    enum class Backend {
        // libyuv for NV12, libswscale for the rest.
        fastest,
        // libswscale for every format (the reference the fast road is held to).
        swscale,
    };

    explicit PictureConverter(Backend backend = Backend::fastest) : backend_(backend) {}

    // Sources this converter reads: '420f', '420v', 'y420' and 'BGRA'.
    static bool canConvert(PixelFormat format);

    // Writes `width` × `height` pixels of B, G, R, 255 bytes (the toolkit's
    // 32-bit RGB on a little-endian machine), rows `bytesPerRow` apart.
    // False when the source format is not read here, its planes are not
    // addressable, or the conversion fails.
    bool convert(const PixelBuffer& picture, std::uint8_t* destination, std::size_t bytesPerRow, int width, int height);

    // Drops the scaler and the scratch picture; the next conversion makes new ones.
    void reset();
    bool hasScaler() const { return scaler_ != nullptr; }

private:
    struct Key {
        std::uint32_t format = 0;
        int sourceWidth = 0, sourceHeight = 0, width = 0, height = 0;
        ColorRange range = ColorRange::full;
        ColorMatrix matrix = ColorMatrix::bt709;
        friend bool operator==(const Key&, const Key&) = default;
    };
    bool prepare(const Key& key);
    bool convertWithScaler(const PixelBuffer& picture, const Key& key, std::uint8_t* destination,
                           std::size_t bytesPerRow);
    bool convertNV12(const PixelBuffer& picture, const Key& key, std::uint8_t* destination, std::size_t bytesPerRow);

    Backend backend_;
    ffmpeg::ScaleContext scaler_;
    Key key_;
    // libyuv's work pictures: the halved NV12 pictures (each pass reads one
    // and writes the other), and the RGB picture before its last scaling.
    std::array<std::vector<std::uint8_t>, 2> halves_;
    std::vector<std::uint8_t> rgb_;
};

}  // namespace sorven
