/*
 * Copies pictures between pixel buffers and packed RGBA bytes, and makes scaled or straight-alpha
 * versions. Except where pixels are adopted, a new image starts in create as zeroed memory and is
 * filled through mutablePixels before it is returned. Reading from a pixel buffer and rendering
 * into one mirror each other: packed formats are reordered by channel offsets, while YCbCr goes
 * through the colour conversion functions. Refused sizes and failed steps come back as an empty
 * optional.
 */
#include "kit/media/Image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kit/media/ColorConversion.h"

namespace sorven {

std::optional<Image> Image::create(int width, int height) {
    if (width <= 0 || height <= 0 || width > maxDimension || height > maxDimension) return std::nullopt;
    const std::size_t bytesPerRow = static_cast<std::size_t>(width) * bytesPerPixel;
    // make_shared value-initialises the array, so the bytes start at 0 without a separate clearing
    // step.
    auto pixels = std::make_shared<std::uint8_t[]>(bytesPerRow * static_cast<std::size_t>(height));
    return Image(width, height, bytesPerRow, std::move(pixels));
}

std::optional<Image> Image::adopting(int width, int height, std::shared_ptr<std::uint8_t[]> pixels) {
    // The length of the block cannot be checked here: it must hold width * height * 4 bytes. The
    // shared pointer brings its own deleter, so memory from malloc can be adopted too.
    if (!pixels || width <= 0 || height <= 0 || width > maxDimension || height > maxDimension) return std::nullopt;
    return Image(width, height, static_cast<std::size_t>(width) * bytesPerPixel, std::move(pixels));
}

std::array<std::uint8_t, 4> Image::pixel(int x, int y) const {
    // x and y are not checked; they must lie inside the picture.
    const std::uint8_t* p = pixels_.get() + static_cast<std::size_t>(y) * bytesPerRow_ + x * bytesPerPixel;
    return {p[0], p[1], p[2], p[3]};
}

ByteBuffer Image::pixelValues() const {
    return ByteBuffer::wrap(pixels_.get(), bytesPerRow_ * static_cast<std::size_t>(height_), pixels_);
}

std::optional<Image> Image::from(const PixelBuffer& pixelBuffer) {
    auto image = create(pixelBuffer.width(), pixelBuffer.height());
    if (!image) return std::nullopt;
    int red, green, blue, alpha;
    if (packedRGBOffsets(pixelBuffer.pixelFormat(), red, green, blue, alpha)) {
        if (!pixelBuffer.baseAddress()) return std::nullopt;
        const auto lock = pixelBuffer.lock(true);
        for (int y = 0; y < image->height_; ++y) {
            // Each side steps by its own row length, since a pixel buffer may pad its rows beyond
            // width * 4 bytes.
            const std::uint8_t* in =
                pixelBuffer.baseAddress() + static_cast<std::size_t>(y) * pixelBuffer.bytesPerRow();
            std::uint8_t* out = image->mutablePixels() + static_cast<std::size_t>(y) * image->bytesPerRow_;
            for (int x = 0; x < image->width_; ++x, in += 4, out += 4) {
                // For BGRA, red is at 2, green at 1, blue at 0 and alpha at 3, so the bytes 10,
                // 20, 30, 255 become 30, 20, 10, 255.
                out[0] = in[red];
                out[1] = in[green];
                out[2] = in[blue];
                out[3] = in[alpha];
            }
        }
        return image;
    }
    if (!convertYCbCrToRGBA(pixelBuffer, image->mutablePixels(), image->bytesPerRow_)) return std::nullopt;
    return image;
}

std::optional<Image> Image::pixelRepresentation(Size<double> maxSize) const {
    const auto side = [](double maximum, int own) {
        // NaN is turned into 0 first because clamp would pass it on to the integer cast. With an
        // own side of 640, a maximum of 100.9 gives 100, 1000 gives 640 and 0.5 gives 0, which
        // create then refuses.
        const double chosen = std::isnan(maximum) ? 0.0 : std::clamp(maximum, 0.0, static_cast<double>(own));
        return static_cast<int>(chosen);
    };
    auto scaled = create(side(maxSize.width, width_), side(maxSize.height, height_));
    if (!scaled) return std::nullopt;
    // Nothing to scale. One block copy is enough because both images have packed rows and so the
    // same row length.
    if (scaled->width_ == width_ && scaled->height_ == height_) {
        std::memcpy(scaled->mutablePixels(), pixels_.get(), bytesPerRow_ * static_cast<std::size_t>(height_));
        return scaled;
    }
    // Cairo's 32-bit pixels keep alpha in the top byte, as RGBA bytes read as
    // a little-endian word do; filtering treats the other three alike, so
    // their order does not matter here.
    cairo_surface_t* source = cairo_image_surface_create_for_data(pixels_.get(), CAIRO_FORMAT_ARGB32, width_, height_,
                                                                  static_cast<int>(bytesPerRow_));
    // Cairo draws straight into the new image's memory. The surfaces only borrow the pixels, so
    // both images must outlive them.
    cairo_surface_t* target =
        cairo_image_surface_create_for_data(scaled->mutablePixels(), CAIRO_FORMAT_ARGB32, scaled->width_,
                                            scaled->height_, static_cast<int>(scaled->bytesPerRow_));
    cairo_t* context = cairo_create(target);
    // Set before the source, which is fixed to the transformation in force when it is set. Going
    // from 640 to 160 pixels gives a factor of 0.25.
    cairo_scale(context, static_cast<double>(scaled->width_) / width_, static_cast<double>(scaled->height_) / height_);
    cairo_set_source_surface(context, source, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_GOOD);
    // Repeats the edge pixels outward, so filtering at the border does not mix in transparency.
    cairo_pattern_set_extend(cairo_get_source(context), CAIRO_EXTEND_PAD);
    cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
    cairo_paint(context);
    // Cairo keeps the first error in the context, so this one check also covers surfaces that
    // could not be made. It has to be read before the context is destroyed.
    const bool drawn = cairo_status(context) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(context);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    cairo_surface_destroy(source);
    if (!drawn) return std::nullopt;
    return scaled;
}

std::optional<PixelBuffer> Image::render(PixelFormat format) const {
    auto buffer = PixelBuffer::create(format, width_, height_, PixelBufferAttributes{true, 64});
    if (!buffer) return std::nullopt;
    if (format == PixelFormat::nv12FullRange) {
        // No alpha position is passed along: the premultiplied colours go in as they are.
        if (!convertToNV12FullRange({pixels_.get(), bytesPerRow_, width_, height_, 0, 1, 2}, *buffer)) {
            return std::nullopt;
        }
        return buffer;
    }
    int red, green, blue, alpha;
    if (!packedRGBOffsets(format, red, green, blue, alpha)) return std::nullopt;
    const auto lock = buffer->lock(false);
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* in = pixels_.get() + static_cast<std::size_t>(y) * bytesPerRow_;
        std::uint8_t* out = buffer->mutableBaseAddress() + static_cast<std::size_t>(y) * buffer->bytesPerRow();
        for (int x = 0; x < width_; ++x, in += 4, out += 4) {
            out[red] = in[0];
            out[green] = in[1];
            out[blue] = in[2];
            out[alpha] = in[3];
        }
    }
    return buffer;
}

Image Image::unpremultiplied() const {
    // Dereferenced without a check because this image's own size has already passed the same
    // limits.
    auto straight = *create(width_, height_);
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* in = pixels_.get() + static_cast<std::size_t>(y) * bytesPerRow_;
        std::uint8_t* out = straight.mutablePixels() + static_cast<std::size_t>(y) * straight.bytesPerRow_;
        for (int x = 0; x < width_; ++x, in += 4, out += 4) {
            const unsigned a = in[3];
            for (int c = 0; c < 3; ++c) {
                // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128
                // = 128. A colour above its alpha would exceed 255 and is capped, and alpha 0
                // gives black instead of a division by zero.
                out[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (in[c] * 255u + a / 2) / a));
            }
            out[3] = in[3];
        }
    }
    return straight;
}

}  // namespace sorven
