// The one frame type: a reference-counted picture with a pixel format, a size,
// one to three planes (each with its own base address and bytes per row), a
// colour description, a "GPU-compatible" attribute and a description of the
// memory behind it (CPU planes, dma-bufs or GL textures; PixelBufferBacking.h).
//
// Ownership: copies of a PixelBuffer share the pixels. A buffer either owns
// memory it allocated itself (`create`), or wraps memory it does not own
// (`wrap`: a decoder's frame, a mapped dma-buf, GL textures) and keeps that
// memory's `owner` alive until the last copy goes; releasing the owner is how
// the producer gets its memory back (for GL textures the GPU layer's owner
// deletes them on the GPU thread). A buffer taken from a PixelBufferPool goes
// back to its pool instead when its last copy goes.
//
// Threads: a buffer may be read from any thread. Its pixels have one writer
// at a time, the one that holds it before handing it on; the colour
// description and the GPU fence may be set from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kit/core/Size.h"
#include "kit/media/ByteBuffer.h"
#include "kit/media/ColorDescription.h"
#include "kit/media/PixelBufferBacking.h"
#include "kit/media/PixelFormat.h"

namespace sorven {

class PixelBufferPool;

// How a buffer is to be made: what pools are keyed by besides size and format.
struct PixelBufferAttributes {
    // Buffers the GPU layer can sample and render into without a copy (the
    // platform's GPU-surface backing). Pools with this attribute get their
    // buffers from the allocator the GPU layer installs
    // (PixelBufferPool::setGpuCompatibleAllocator); without one they are CPU
    // memory the GPU layer uploads from.
    bool gpuCompatible = false;
    // Rows start at multiples of this many bytes (a power of two ≤ 4096).
    std::size_t rowAlignment = 64;

    friend bool operator==(const PixelBufferAttributes&, const PixelBufferAttributes&) = default;
};

class PixelBuffer {
public:
    // Larger pictures are refused: nothing in the system comes near it, and
    // it keeps every plane's byte count far from overflowing.
    static constexpr int maxDimension = 16384;

    struct PlaneMemory {
        std::uint8_t* baseAddress = nullptr;  // null: the plane is not addressable by the CPU
        std::size_t bytesPerRow = 0;
    };

    // Called around CPU access where the memory needs mapping or cache
    // syncing (dma-bufs); readOnly tells whether the pixels will be changed.
    struct LockHooks {
        std::function<void(bool readOnly)> lock;
        std::function<void(bool readOnly)> unlock;
    };

    // Everything `wrap` needs to know about memory laid out by someone else.
    struct Description {
        PixelFormat format = PixelFormat::nv12FullRange;
        int width = 0;
        int height = 0;
        // The planes as the CPU sees them; null base addresses where the CPU
        // cannot reach them (a GPU-only texture, an unmapped dma-buf).
        std::array<PlaneMemory, 3> planes{};
        PixelBufferBacking backing = CpuPlanes{};
        // Nothing: the format's default (ColorDescription::defaultFor).
        std::optional<ColorDescription> color;
        bool gpuCompatible = false;
    };

    // Zero-filled pixels in memory of its own. Nothing for an unknown format,
    // a size out of range or a bad alignment.
    static std::optional<PixelBuffer> create(PixelFormat format, int width, int height,
                                             const PixelBufferAttributes& attributes);
    static std::optional<PixelBuffer> create(PixelFormat format, int width, int height, std::size_t rowAlignment = 64) {
        return create(format, width, height, PixelBufferAttributes{false, rowAlignment});
    }

    // Wraps planes laid out by someone else without copying them. The buffer
    // owns nothing of them: `owner` is held until the last copy of the
    // buffer goes and then released, which must give the memory (and any
    // dma-buf fds or GL textures the backing names) back to its producer.
    // Nothing when the plane count does not match the format, a row is
    // shorter than the plane's pixels need, or the size is out of range.
    static std::optional<PixelBuffer> wrap(const Description& description, std::shared_ptr<const void> owner,
                                           LockHooks hooks = {});
    static std::optional<PixelBuffer> wrap(PixelFormat format, int width, int height,
                                           std::span<const PlaneMemory> planes, std::shared_ptr<const void> owner,
                                           LockHooks hooks = {});

    PixelFormat pixelFormat() const;
    std::uint32_t pixelFormatType() const { return static_cast<std::uint32_t>(pixelFormat()); }
    // "kCVPixelFormatType_420YpCbCr8BiPlanarFullRange" style (PixelFormat.h).
    std::string pixelFormatName() const { return sorven::pixelFormatName(pixelFormatType()); }
    int width() const;
    int height() const;
    Size<std::int64_t> size() const { return {width(), height()}; }
    bool isPlanar() const;
    // Memory planes: 1 for a packed format such as 'BGRA' (whose isPlanar()
    // is false), 2 for '420f', 3 for 'y420'.
    std::size_t planeCount() const;
    int planeWidth(std::size_t plane) const;
    int planeHeight(std::size_t plane) const;
    std::size_t bytesPerRow(std::size_t plane = 0) const;
    // Null when the plane is not addressable (or `plane` is out of range).
    const std::uint8_t* baseAddress(std::size_t plane = 0) const;
    std::uint8_t* mutableBaseAddress(std::size_t plane = 0) const;
    // Bytes per row times rows, summed over the planes.
    std::size_t dataSize() const;

    ColorDescription colorDescription() const;
    void setColorDescription(ColorDescription color) const;
    bool isGpuCompatible() const;
    const PixelBufferBacking& backing() const;
    BackingKind backingKind() const { return sorven::backingKind(backing()); }
    // The fence of the GPU work that last wrote the pixels; null when none
    // is pending. Cleared when a pooled buffer is recycled.
    std::shared_ptr<GpuFence> gpuFence() const;
    void setGpuFence(std::shared_ptr<GpuFence> fence) const;

    // Keeps the pixels mapped for CPU access while it lives.
    class Lock {
    public:
        Lock(Lock&& other) noexcept;
        Lock& operator=(Lock&&) = delete;
        Lock(const Lock&) = delete;
        ~Lock();

    private:
        friend class PixelBuffer;
        Lock(std::shared_ptr<const void> storage, const LockHooks* hooks, bool readOnly);
        std::shared_ptr<const void> storage_;
        const LockHooks* hooks_;
        bool readOnly_;
    };
    [[nodiscard]] Lock lock(bool readOnly) const;

    // How many PixelBuffer copies share these pixels.
    long useCount() const;
    // True when both share the same pixels.
    bool sharesPixelsWith(const PixelBuffer& other) const { return storage_ == other.storage_; }

    // --- Conversions (PixelBufferConversions.cpp) ---

    // A buffer made from a pixel-buffer body (ByteBuffer::from): 'BGRA'
    // fills the new buffer's whole data in one block, every other format
    // plane by plane with the new buffer's rows; a packed format other than
    // 'BGRA' comes back unfilled. `usePool` true draws the buffer from the
    // shared pool of its size and format (PixelBufferPool::shared; not to
    // be called on that pool's queue), false or nothing creates it. Nothing
    // when the buffer cannot be made or the body is shorter than what would
    // be copied.
    static std::optional<PixelBuffer> from(const ByteBuffer& data, Size<std::int64_t> size, std::uint32_t pixelFormat,
                                           std::optional<bool> usePool = std::nullopt);
    // The single-block fill for any format; `bytesPerRow` plays no part:
    // the copy follows the new buffer's own data size.
    static std::optional<PixelBuffer> fromNonplanar(const ByteBuffer& data, Size<std::int64_t> size,
                                                    std::size_t bytesPerRow, std::uint32_t pixelFormat,
                                                    std::optional<bool> usePool = std::nullopt);
    // A 32-bit ARGB buffer of the size truncated to whole pixels; a size out
    // of range logs "Error creating CVPixelBuffer: " with the status.
    static std::optional<PixelBuffer> create(Size<double> size);

    // The bytes of a packed (not planar) buffer, height times bytes per row;
    // nothing for a planar or unaddressable buffer.
    std::optional<ByteBuffer> data() const;
    // A deep copy in memory of its own: same format, size, colour
    // description and GPU-compatible attribute. Nothing when the pixels are
    // not addressable.
    std::optional<PixelBuffer> copy() const;
    // For one-float-per-pixel buffers ('L00f', 'fdep', 'fdis'); others are
    // left alone. binarize: samples above the cut-off become 0, the rest
    // (NaN included) 1. clamp: at or below 0 becomes 0, at or above 1
    // becomes 1, NaN becomes 1.
    void binarize(float cutOff) const;
    void clamp() const;

private:
    friend class PixelBufferPool;
    struct Storage;
    explicit PixelBuffer(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}
    Storage& storage() const { return *storage_; }
    std::shared_ptr<Storage> storage_;
};

}  // namespace sorven
