// Converts a picture to packed 32-bit RGB at a requested size with
// libswscale, reading the buffer's planes in place and writing straight into
// the caller's memory. The scaler is kept while the source format, size,
// colour description and the target size stay the same; after a failure it
// is dropped, so the next picture builds a fresh one.
//
// Owned by one queue at a time (the preview's conversion queue).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/media/PixelBuffer.h"
#include "kit/media/ffmpeg/FFmpegHandles.h"

namespace sorven {

class PictureConverter {
public:
    // Sources this converter reads: '420f', '420v', 'y420' and 'BGRA'.
    static bool canConvert(PixelFormat format);

    // Writes `width` × `height` pixels of B, G, R, 255 bytes (the toolkit's
    // 32-bit RGB on a little-endian machine), rows `bytesPerRow` apart.
    // False when the source format is not read here, its planes are not
    // addressable, or the scaler cannot be made or fails.
    bool convert(const PixelBuffer& picture, std::uint8_t* destination, std::size_t bytesPerRow, int width, int height);

    // Drops the scaler; the next conversion makes a new one.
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

    ffmpeg::ScaleContext scaler_;
    Key key_;
};

}  // namespace sorven
