#include "kit/media/PixelBuffer.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace sorven {

struct PixelBuffer::Storage {
    PixelFormat format;
    const PixelFormatLayout* layout;
    int width;
    int height;
    std::array<PlaneMemory, 3> planes{};
    std::shared_ptr<const void> owner;
    LockHooks hooks;
};

namespace {

int planeExtent(int extent, int shift) { return (extent + (1 << shift) - 1) >> shift; }

bool validSize(int width, int height) {
    return width > 0 && height > 0 && width <= PixelBuffer::maxDimension && height <= PixelBuffer::maxDimension;
}

std::size_t minimumRowBytes(const PixelFormatLayout& layout, std::size_t plane, int width) {
    const auto& p = layout.planes[plane];
    return static_cast<std::size_t>(planeExtent(width, p.horizontalShift)) * p.bytesPerPixel;
}

}  // namespace

std::optional<PixelBuffer> PixelBuffer::create(PixelFormat format, int width, int height, std::size_t rowAlignment) {
    const auto* layout = pixelFormatLayout(format);
    if (!layout || !validSize(width, height) || rowAlignment == 0 || (rowAlignment & (rowAlignment - 1)) != 0 ||
        rowAlignment > 4096) {
        return std::nullopt;
    }
    std::array<std::size_t, 3> offsets{};
    std::array<std::size_t, 3> strides{};
    std::size_t total = 0;
    for (std::size_t i = 0; i < layout->planeCount; ++i) {
        strides[i] = (minimumRowBytes(*layout, i, width) + rowAlignment - 1) & ~(rowAlignment - 1);
        offsets[i] = total;
        const auto rows = static_cast<std::size_t>(planeExtent(height, layout->planes[i].verticalShift));
        total += (strides[i] * rows + rowAlignment - 1) & ~(rowAlignment - 1);
    }
    const std::size_t alignment = rowAlignment < alignof(std::max_align_t) ? alignof(std::max_align_t) : rowAlignment;
    void* memory = std::aligned_alloc(alignment, total);
    if (!memory) return std::nullopt;
    std::memset(memory, 0, total);
    std::shared_ptr<const void> owner(memory, [](const void* p) { std::free(const_cast<void*>(p)); });

    auto storage = std::make_shared<Storage>(Storage{format, layout, width, height, {}, std::move(owner), {}});
    auto* bytes = static_cast<std::uint8_t*>(memory);
    for (std::size_t i = 0; i < layout->planeCount; ++i) storage->planes[i] = {bytes + offsets[i], strides[i]};
    return PixelBuffer(std::move(storage));
}

std::optional<PixelBuffer> PixelBuffer::wrap(PixelFormat format, int width, int height,
                                             std::span<const PlaneMemory> planes, std::shared_ptr<const void> owner,
                                             LockHooks hooks) {
    const auto* layout = pixelFormatLayout(format);
    if (!layout || !validSize(width, height) || planes.size() != layout->planeCount) return std::nullopt;
    auto storage =
        std::make_shared<Storage>(Storage{format, layout, width, height, {}, std::move(owner), std::move(hooks)});
    for (std::size_t i = 0; i < planes.size(); ++i) {
        if (planes[i].baseAddress && planes[i].bytesPerRow < minimumRowBytes(*layout, i, width)) return std::nullopt;
        storage->planes[i] = planes[i];
    }
    return PixelBuffer(std::move(storage));
}

PixelFormat PixelBuffer::pixelFormat() const { return storage_->format; }
int PixelBuffer::width() const { return storage_->width; }
int PixelBuffer::height() const { return storage_->height; }
bool PixelBuffer::isPlanar() const { return storage_->layout->planar; }
std::size_t PixelBuffer::planeCount() const { return storage_->layout->planeCount; }

int PixelBuffer::planeWidth(std::size_t plane) const {
    if (plane >= planeCount()) return 0;
    return planeExtent(storage_->width, storage_->layout->planes[plane].horizontalShift);
}

int PixelBuffer::planeHeight(std::size_t plane) const {
    if (plane >= planeCount()) return 0;
    return planeExtent(storage_->height, storage_->layout->planes[plane].verticalShift);
}

std::size_t PixelBuffer::bytesPerRow(std::size_t plane) const {
    return plane < planeCount() ? storage_->planes[plane].bytesPerRow : 0;
}

const std::uint8_t* PixelBuffer::baseAddress(std::size_t plane) const { return mutableBaseAddress(plane); }

std::uint8_t* PixelBuffer::mutableBaseAddress(std::size_t plane) const {
    return plane < planeCount() ? storage_->planes[plane].baseAddress : nullptr;
}

long PixelBuffer::useCount() const { return storage_.use_count(); }

PixelBuffer::Lock PixelBuffer::lock(bool readOnly) const { return Lock(storage_, &storage_->hooks, readOnly); }

PixelBuffer::Lock::Lock(std::shared_ptr<const void> storage, const LockHooks* hooks, bool readOnly)
    : storage_(std::move(storage)), hooks_(hooks), readOnly_(readOnly) {
    if (hooks_->lock) hooks_->lock(readOnly_);
}

PixelBuffer::Lock::Lock(Lock&& other) noexcept
    : storage_(std::move(other.storage_)), hooks_(other.hooks_), readOnly_(other.readOnly_) {
    other.hooks_ = nullptr;
}

PixelBuffer::Lock::~Lock() {
    if (hooks_ && hooks_->unlock) hooks_->unlock(readOnly_);
}

}  // namespace sorven
