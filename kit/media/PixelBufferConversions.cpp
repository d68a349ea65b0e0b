// The pixel-buffer body reader and the buffer-to-buffer operations of
// PixelBuffer (declared in PixelBuffer.h).
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kit/core/Log.h"
#include "kit/media/MediaStatus.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/PixelBufferPool.h"

namespace sorven {

namespace {

// A buffer of the size and format, from the shared pool when asked and one
// exists, else freshly made.
std::optional<PixelBuffer> makeBuffer(Size<std::int64_t> size, std::uint32_t pixelFormat, std::optional<bool> usePool) {
    // The range is checked while the size is still 64 bits wide, because the casts below narrow it
    // to int: a width of 4294967297 would become 1 and look valid.
    if (size.width <= 0 || size.height <= 0 || size.width > PixelBuffer::maxDimension ||
        size.height > PixelBuffer::maxDimension) {
        return std::nullopt;
    }
    if (usePool.value_or(false)) {
        // A null pool (nothing could be made for this key) falls through to plain creation, but a
        // pool that yields no buffer ends the attempt with nothing. A recycled buffer still holds
        // the previous picture's pixels, as the pool resets only colour and fence.
        if (auto pool = PixelBufferPool::shared(size, pixelFormat)) return pool->createPixelBuffer();
    }
    return PixelBuffer::create(static_cast<PixelFormat>(pixelFormat), static_cast<int>(size.width),
                               static_cast<int>(size.height));
}

// Counts whole rows with their padding: at 64 bytes per row, two rows of ten 'BGRA' pixels are 128
// bytes, not 80.
std::size_t planeBytes(const PixelBuffer& buffer, std::size_t plane) {
    return buffer.bytesPerRow(plane) * static_cast<std::size_t>(buffer.planeHeight(plane));
}

// Copies the body into the buffer's planes in order, each plane's rows with
// the buffer's own bytes per row. False when the body is too short or a
// plane cannot be reached.
bool fillPlanes(const PixelBuffer& buffer, const ByteBuffer& body, std::size_t planes) {
    std::size_t needed = 0;
    // All planes are checked and summed before the first byte is written, so a refused body leaves
    // the pixels untouched. With `planes` 0 nothing is needed and the fill succeeds without
    // copying.
    for (std::size_t i = 0; i < planes; ++i) {
        if (!buffer.mutableBaseAddress(i)) return false;
        needed += planeBytes(buffer, i);
    }
    if (body.size() < needed) return false;
    const auto lock = buffer.lock(false);
    std::size_t offset = 0;
    // The body must already have the buffer's row length, padding included. For a 4x4 '420f'
    // buffer with 64 bytes per row, luma takes bytes 0 to 255 and chroma the 128 from offset 256;
    // bytes after that are ignored.
    for (std::size_t i = 0; i < planes; ++i) {
        const std::size_t count = planeBytes(buffer, i);
        std::memcpy(buffer.mutableBaseAddress(i), body.data() + offset, count);
        offset += count;
    }
    return true;
}

bool isOneFloatPerPixel(PixelFormat format) {
    const auto* layout = pixelFormatLayout(format);
    return layout && layout->sampleType == SampleType::float32 && layout->planeCount == 1;
}

// Runs `change` over each sample in place, stepping by bytes per row so that row padding is
// skipped and left as it is.
template <class Change>
void changeFloats(const PixelBuffer& buffer, Change change) {
    if (!isOneFloatPerPixel(buffer.pixelFormat()) || !buffer.mutableBaseAddress()) return;
    const auto lock = buffer.lock(false);
    for (int y = 0; y < buffer.height(); ++y) {
        auto* row = buffer.mutableBaseAddress() + static_cast<std::size_t>(y) * buffer.bytesPerRow();
        for (int x = 0; x < buffer.width(); ++x) {
            float sample;
            // Copied through memcpy because the row is a byte pointer: reading it as float
            // directly would break the aliasing rules and depend on the row's alignment.
            std::memcpy(&sample, row + x * sizeof(float), sizeof sample);
            sample = change(sample);
            std::memcpy(row + x * sizeof(float), &sample, sizeof sample);
        }
    }
}

}  // namespace

std::optional<PixelBuffer> PixelBuffer::from(const ByteBuffer& data, Size<std::int64_t> size, std::uint32_t pixelFormat,
                                             std::optional<bool> usePool) {
    if (pixelFormat == pixelFormatCode(PixelFormat::bgra)) return fromNonplanar(data, size, 0, pixelFormat, usePool);
    auto buffer = makeBuffer(size, pixelFormat, usePool);
    if (!buffer) return std::nullopt;
    // A packed format other than 'BGRA' has no planes in the body's sense:
    // the buffer comes back as it was made.
    if (!fillPlanes(*buffer, data, buffer->isPlanar() ? buffer->planeCount() : 0)) return std::nullopt;
    return buffer;
}

// Differs from `from` in passing the full plane count even for packed formats, whose single plane
// `from` leaves unfilled. For planar formats both copy the same bytes.
std::optional<PixelBuffer> PixelBuffer::fromNonplanar(const ByteBuffer& data, Size<std::int64_t> size,
                                                      std::size_t /*bytesPerRow*/, std::uint32_t pixelFormat,
                                                      std::optional<bool> usePool) {
    auto buffer = makeBuffer(size, pixelFormat, usePool);
    if (!buffer) return std::nullopt;
    // The buffer's whole data in one run: its planes lie one after another.
    if (!fillPlanes(*buffer, data, buffer->planeCount())) return std::nullopt;
    return buffer;
}

std::optional<PixelBuffer> PixelBuffer::create(Size<double> size) {
    const double width = std::trunc(size.width);
    const double height = std::trunc(size.height);
    // Tested as doubles because converting NaN, infinity or an oversized value to int is
    // undefined. Truncation comes first, so 16384.9 passes as 16384 while 0.9 becomes 0 and is
    // refused.
    const bool fits = std::isfinite(width) && std::isfinite(height) && width >= 1 && height >= 1 &&
                      width <= maxDimension && height <= maxDimension;
    std::optional<PixelBuffer> buffer;
    if (fits) {
        buffer = create(PixelFormat::argb32, static_cast<int>(width), static_cast<int>(height));
    }
    if (!buffer) {
        const auto status = fits ? MediaStatus::allocationFailed : MediaStatus::invalidParameter;
        Log::error("Error creating CVPixelBuffer: " + std::to_string(static_cast<std::int32_t>(status)));
    }
    return buffer;
}

std::optional<ByteBuffer> PixelBuffer::data() const {
    if (isPlanar()) return std::nullopt;
    const auto lock = this->lock(true);
    if (!baseAddress()) return std::nullopt;
    // Row padding is part of the result, so whoever reads these bytes needs this buffer's bytes
    // per row to find the rows.
    return ByteBuffer::copy(std::span(baseAddress(), planeBytes(*this, 0)));
}

std::optional<PixelBuffer> PixelBuffer::copy() const {
    for (std::size_t i = 0; i < planeCount(); ++i) {
        if (!baseAddress(i)) return std::nullopt;
    }
    // The copy asks for 64-byte row alignment whatever the source used, so the two may differ in
    // bytes per row, which the loop below allows for.
    auto copy = create(pixelFormat(), width(), height(), PixelBufferAttributes{isGpuCompatible(), 64});
    if (!copy) return std::nullopt;
    copy->setColorDescription(colorDescription());
    const auto sourceLock = lock(true);
    const auto copyLock = copy->lock(false);
    for (std::size_t i = 0; i < planeCount(); ++i) {
        const std::size_t from = bytesPerRow(i);
        const std::size_t to = copy->bytesPerRow(i);
        const auto rows = static_cast<std::size_t>(planeHeight(i));
        if (from == to) {
            std::memcpy(copy->mutableBaseAddress(i), baseAddress(i), from * rows);
            continue;
        }
        // The shorter row still holds all the plane's pixels; only padding is cut. A 48-byte
        // source row going to 64 copies 48 bytes, and a 128-byte row going to 64 copies 64.
        const std::size_t length = std::min(from, to);
        for (std::size_t row = 0; row < rows; ++row) {
            std::memcpy(copy->mutableBaseAddress(i) + row * to, baseAddress(i) + row * from, length);
        }
    }
    return copy;
}

void PixelBuffer::binarize(float cutOff) const {
    // A comparison with NaN is false, which is what sends NaN to 1. With a cut-off of 0.5, 0.7
    // becomes 0 and 0.5 itself becomes 1.
    changeFloats(*this, [cutOff](float sample) { return sample > cutOff ? 0.0f : 1.0f; });
}

void PixelBuffer::clamp() const {
    changeFloats(*this, [](float sample) {
        // NaN needs its own test: it fails both comparisons and would otherwise be returned
        // unchanged.
        if (std::isnan(sample) || sample >= 1.0f) return 1.0f;
        if (sample <= 0.0f) return 0.0f;
        return sample;
    });
}

}  // namespace sorven
