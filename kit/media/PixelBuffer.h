// The one frame type: a reference-counted picture with a pixel format, a size
// and one to three planes, each with its own base address and bytes per row.
// Copies of a PixelBuffer share the pixels. It owns memory it allocated
// itself, or wraps memory it does not own (a decoder's output, a mapped GPU
// buffer) and keeps that memory's owner alive until the last copy goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "kit/core/Size.h"
#include "kit/media/PixelFormat.h"

namespace sorven {

class PixelBuffer {
public:
    // Larger pictures are refused: nothing in the system comes near it, and
    // it keeps every plane's byte count far from overflowing.
    static constexpr int maxDimension = 16384;

    struct PlaneMemory {
        std::uint8_t* baseAddress = nullptr;  // null: the plane is not addressable by the CPU
        std::size_t bytesPerRow = 0;
    };

    // Called around CPU access where the memory needs mapping; readOnly
    // tells whether the pixels will be changed.
    struct LockHooks {
        std::function<void(bool readOnly)> lock;
        std::function<void(bool readOnly)> unlock;
    };

    // Zero-filled pixels; rows padded to a multiple of `rowAlignment` bytes
    // (a power of two). Nothing for an unknown format or a size out of range.
    static std::optional<PixelBuffer> create(PixelFormat format, int width, int height, std::size_t rowAlignment = 64);

    // Wraps planes laid out by someone else without copying them; `owner`
    // is released when the last copy of the buffer goes. Nothing when the
    // plane count does not match the format or a row is shorter than the
    // plane's pixels need.
    static std::optional<PixelBuffer> wrap(PixelFormat format, int width, int height,
                                           std::span<const PlaneMemory> planes, std::shared_ptr<const void> owner,
                                           LockHooks hooks = {});

    PixelFormat pixelFormat() const;
    std::uint32_t pixelFormatType() const { return static_cast<std::uint32_t>(pixelFormat()); }
    int width() const;
    int height() const;
    Size<std::int64_t> size() const { return {width(), height()}; }
    bool isPlanar() const;
    std::size_t planeCount() const;
    int planeWidth(std::size_t plane) const;
    int planeHeight(std::size_t plane) const;
    std::size_t bytesPerRow(std::size_t plane = 0) const;
    // Null when the plane is not addressable (or `plane` is out of range).
    const std::uint8_t* baseAddress(std::size_t plane = 0) const;
    std::uint8_t* mutableBaseAddress(std::size_t plane = 0) const;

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

private:
    struct Storage;
    explicit PixelBuffer(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}
    std::shared_ptr<Storage> storage_;
};

}  // namespace sorven
