// A still picture in memory: premultiplied RGBA, 8 bits per channel, rows
// `bytesPerRow` apart. It stands where the platform has its bitmap images:
// overlay drawings, loaded image files, snapshots and thumbnails, and the
// pictures rendered into pixel buffers.
//
// Ownership: copies share the pixels. The maker fills them through
// `mutablePixels()` before handing the image on; after that it is read-only.
// May be read from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "kit/core/Size.h"
#include "kit/media/ByteBuffer.h"
#include "kit/media/PixelBuffer.h"

namespace sorven {

class Image {
public:
    static constexpr std::size_t bytesPerPixel = 4;
    static constexpr int maxDimension = PixelBuffer::maxDimension;

    // Transparent black pixels, rows packed. Nothing for a size out of range.
    static std::optional<Image> create(int width, int height);
    // An image over pixels its maker has filled already, rows packed (width
    // times 4 bytes apart, height rows). Nothing for a size out of range.
    static std::optional<Image> adopting(int width, int height, std::shared_ptr<std::uint8_t[]> pixels);

    int width() const { return width_; }
    int height() const { return height_; }
    Size<std::int64_t> size() const { return {width_, height_}; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    const std::uint8_t* pixels() const { return pixels_.get(); }
    std::uint8_t* mutablePixels() const { return pixels_.get(); }
    // The red, green, blue and alpha of one pixel (premultiplied).
    std::array<std::uint8_t, 4> pixel(int x, int y) const;

    // The image's bytes, bytes per row times height.
    ByteBuffer pixelValues() const;

    // The picture of a pixel buffer: 'BGRA' and 32-bit ARGB as they are
    // (their colour is premultiplied already), YCbCr formats converted with
    // the buffer's colour description and opaque. Nothing for other formats
    // or pixels the CPU cannot reach.
    static std::optional<Image> from(const PixelBuffer& pixelBuffer);

    // A bitmap copy no larger than `maxSize`: each side is the smaller of
    // the maximum and the image's own (not below 0), truncated to whole
    // pixels, and the picture is scaled to it (sides scale independently).
    // Nothing when either side comes out 0.
    std::optional<Image> pixelRepresentation(Size<double> maxSize) const;

    // A new GPU-compatible pixel buffer of the image's size in `format`
    // ('BGRA', 32-bit ARGB or '420f'), holding the picture. Nothing for
    // other formats.
    std::optional<PixelBuffer> render(PixelFormat format) const;

    // Red, green and blue divided by alpha: what file formats with straight
    // alpha (PNG) store.
    Image unpremultiplied() const;

private:
    Image(int width, int height, std::size_t bytesPerRow, std::shared_ptr<std::uint8_t[]> pixels)
        : width_(width), height_(height), bytesPerRow_(bytesPerRow), pixels_(std::move(pixels)) {}

    int width_ = 0;
    int height_ = 0;
    std::size_t bytesPerRow_ = 0;
    std::shared_ptr<std::uint8_t[]> pixels_;
};

}  // namespace sorven
