/*
 * Makes picture buffers either in memory allocated here (create) or around memory that someone
 * else owns (wrap), after checking size and strides against the format's layout. The result is a
 * handle on a shared Storage, so a colour or fence set through one handle is seen through the
 * others on that Storage. Those two fields change later and are guarded by its mutex; the rest is
 * filled in before the handle is returned and not written here again. A Lock runs the owner's
 * hooks around an access and keeps the Storage alive meanwhile.
 */
#include "kit/media/PixelBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "kit/media/PixelBufferStorage.h"
#include "kit/platform/Mutex.h"

namespace sorven {

namespace {

// Rounds up, so an odd size keeps its last subsampled column or row: 5 pixels at shift 1 give (5 +
// 1) >> 1 = 3.
int planeExtent(int extent, int shift) { return (extent + (1 << shift) - 1) >> shift; }

bool validSize(int width, int height) {
    return width > 0 && height > 0 && width <= PixelBuffer::maxDimension && height <= PixelBuffer::maxDimension;
}

std::size_t minimumRowBytes(const PixelFormatLayout& layout, std::size_t plane, int width) {
    const auto& p = layout.planes[plane];
    return static_cast<std::size_t>(planeExtent(width, p.horizontalShift)) * p.bytesPerPixel;
}

// Works only for an alignment that is a power of two, which create() checks: 100 aligned to 64 is
// 163 with the low six bits cleared, 128.
std::size_t alignUp(std::size_t value, std::size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// From this size on a picture's memory is mapped on its own.
constexpr std::size_t mappedFrom = std::size_t{256} << 10;

// Zeroed memory of `total` bytes, aligned to `alignment` (at most a page).
// A picture of 256 KiB or more is mapped with its pages already in
// place: the kernel zeroes and maps them in one call, where memory from
// malloc takes one fault per page on its first write, which costs tens of
// milliseconds for a 1080p picture on a busy virtual machine and stalls
// whichever thread fills a pool. Smaller ones, or a failed mapping, come
// from malloc.
std::shared_ptr<const void> zeroedMemory(std::size_t total, std::size_t alignment) {
    // Anonymous mappings start out zeroed and page-aligned, so this path needs neither memset nor
    // the alignment. The deleter captures `total` because munmap has to be told the length.
    if (total >= mappedFrom) {
        void* mapped =
            ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (mapped != MAP_FAILED)
            return std::shared_ptr<const void>(mapped,
                                               [total](const void* p) { ::munmap(const_cast<void*>(p), total); });
    }
    void* memory = std::aligned_alloc(alignment, total);
    if (!memory) return nullptr;
    std::memset(memory, 0, total);
    return std::shared_ptr<const void>(memory, [](const void* p) { std::free(const_cast<void*>(p)); });
}

}  // namespace

std::optional<PixelBuffer> PixelBuffer::create(PixelFormat format, int width, int height,
                                               const PixelBufferAttributes& attributes) {
    const auto* layout = pixelFormatLayout(format);
    const std::size_t rowAlignment = attributes.rowAlignment;
    // x & (x - 1) is zero for powers of two, but also for 0, which is therefore tested separately;
    // 48 & 47 leaves 32 and is refused. The upper bound keeps within the page alignment
    // zeroedMemory() relies on.
    if (!layout || !validSize(width, height) || rowAlignment == 0 || (rowAlignment & (rowAlignment - 1)) != 0 ||
        rowAlignment > 4096) {
        return std::nullopt;
    }
    std::array<std::size_t, 3> offsets{};
    std::array<std::size_t, 3> strides{};
    std::size_t total = 0;
    // Planes lie one after another, each starting on an aligned offset. At 100 x 50 with alignment
    // 64, a full-size plane of 1 byte a pixel has stride 128 and takes 6400 bytes; a half-size
    // plane of 2 bytes a pixel then starts at 6400 with stride 128 and 25 rows, for 9600 in total.
    for (std::size_t i = 0; i < layout->planeCount; ++i) {
        strides[i] = alignUp(minimumRowBytes(*layout, i, width), rowAlignment);
        offsets[i] = total;
        const auto rows = static_cast<std::size_t>(planeExtent(height, layout->planes[i].verticalShift));
        total += alignUp(strides[i] * rows, rowAlignment);
    }
    // Rows may be packed more tightly than the allocation: a row alignment of 1 still gets memory
    // aligned for any standard type.
    const std::size_t alignment = rowAlignment < alignof(std::max_align_t) ? alignof(std::max_align_t) : rowAlignment;
    // aligned_alloc takes only sizes that are multiples of the alignment.
    total = alignUp(total, alignment);
    auto owner = zeroedMemory(total, alignment);
    if (!owner) return std::nullopt;
    void* memory = const_cast<void*>(owner.get());

    auto storage = std::make_shared<Storage>();
    storage->format = format;
    storage->layout = layout;
    storage->width = width;
    storage->height = height;
    {
        // No other thread can reach this storage yet; locking keeps the rule that the colour is
        // touched only under the mutex.
        MutexLock lock(storage->mutex);
        storage->color = ColorDescription::defaultFor(format);
    }
    storage->gpuCompatible = attributes.gpuCompatible;
    storage->owner = std::move(owner);
    auto* bytes = static_cast<std::uint8_t*>(memory);
    // The plane pointers stay valid after `owner` has moved into the storage, since moving it does
    // not move the memory.
    for (std::size_t i = 0; i < layout->planeCount; ++i) storage->planes[i] = {bytes + offsets[i], strides[i]};
    return PixelBuffer(std::move(storage));
}

// Nothing is copied: the planes point into the caller's memory, and `owner` is held until the last
// handle or Lock is gone. The length of that memory is not known here, so the caller must
// guarantee stride times rows for each plane.
std::optional<PixelBuffer> PixelBuffer::wrap(const Description& description, std::shared_ptr<const void> owner,
                                             LockHooks hooks) {
    const auto* layout = pixelFormatLayout(description.format);
    if (!layout || !validSize(description.width, description.height)) return std::nullopt;
    for (std::size_t i = 0; i < description.planes.size(); ++i) {
        const auto& plane = description.planes[i];
        if (i >= layout->planeCount) {
            if (plane.baseAddress) return std::nullopt;  // more planes than the format has
            continue;
        }
        // A plane without an address is accepted whatever its stride, so baseAddress() can be null
        // even for a plane the format has.
        if (plane.baseAddress && plane.bytesPerRow < minimumRowBytes(*layout, i, description.width)) {
            return std::nullopt;
        }
    }
    auto storage = std::make_shared<Storage>();
    storage->format = description.format;
    storage->layout = layout;
    storage->width = description.width;
    storage->height = description.height;
    storage->planes = description.planes;
    {
        MutexLock lock(storage->mutex);
        storage->color = description.color.value_or(ColorDescription::defaultFor(description.format));
    }
    storage->gpuCompatible = description.gpuCompatible;
    storage->backing = description.backing;
    storage->owner = std::move(owner);
    storage->hooks = std::move(hooks);
    return PixelBuffer(std::move(storage));
}

std::optional<PixelBuffer> PixelBuffer::wrap(PixelFormat format, int width, int height,
                                             std::span<const PlaneMemory> planes, std::shared_ptr<const void> owner,
                                             LockHooks hooks) {
    const auto* layout = pixelFormatLayout(format);
    // Checked before the loop, which indexes description.planes by the caller's count; the
    // remaining checks happen in the other wrap().
    if (!layout || planes.size() != layout->planeCount) return std::nullopt;
    Description description;
    description.format = format;
    description.width = width;
    description.height = height;
    for (std::size_t i = 0; i < planes.size(); ++i) description.planes[i] = planes[i];
    return wrap(description, std::move(owner), std::move(hooks));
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

std::size_t PixelBuffer::dataSize() const {
    std::size_t total = 0;
    // Counts whole strides, padding included, so it can exceed the visible pixels: 100 one-byte
    // pixels in a 128-byte row count as 128.
    for (std::size_t i = 0; i < planeCount(); ++i) total += bytesPerRow(i) * static_cast<std::size_t>(planeHeight(i));
    return total;
}

ColorDescription PixelBuffer::colorDescription() const {
    MutexLock guard(storage_->mutex);
    return storage_->color;
}

void PixelBuffer::setColorDescription(ColorDescription color) const {
    MutexLock guard(storage_->mutex);
    storage_->color = color;
}

bool PixelBuffer::isGpuCompatible() const { return storage_->gpuCompatible; }
const PixelBufferBacking& PixelBuffer::backing() const { return storage_->backing; }

std::shared_ptr<GpuFence> PixelBuffer::gpuFence() const {
    // Hands out a reference of its own, so the fence stays alive for the caller even if
    // setGpuFence() replaces it right afterwards.
    MutexLock guard(storage_->mutex);
    return storage_->fence;
}

void PixelBuffer::setGpuFence(std::shared_ptr<GpuFence> fence) const {
    MutexLock guard(storage_->mutex);
    storage_->fence = std::move(fence);
}

// Locks hold the storage too, so an outstanding Lock raises this count just as another handle
// does.
long PixelBuffer::useCount() const { return storage_.use_count(); }

// The hooks pointer leads into the storage, so the Lock must hold the storage along with it.
PixelBuffer::Lock PixelBuffer::lock(bool readOnly) const { return Lock(storage_, &storage_->hooks, readOnly); }

PixelBuffer::Lock::Lock(std::shared_ptr<const void> storage, const LockHooks* hooks, bool readOnly)
    : storage_(std::move(storage)), hooks_(hooks), readOnly_(readOnly) {
    // Buffers from create() have no hooks, and locking them does nothing but keep the storage
    // alive; a Lock does not by itself exclude other threads.
    if (hooks_->lock) hooks_->lock(readOnly_);
}

PixelBuffer::Lock::Lock(Lock&& other) noexcept
    : storage_(std::move(other.storage_)), hooks_(other.hooks_), readOnly_(other.readOnly_) {
    // Marks the source as empty, so that its destructor skips the hook and unlock runs once for
    // each lock.
    other.hooks_ = nullptr;
}

PixelBuffer::Lock::~Lock() {
    // The body runs before the members are destroyed, so the hook is called while the storage is
    // still held. It gets the same readOnly value as the lock hook did.
    if (hooks_ && hooks_->unlock) hooks_->unlock(readOnly_);
}

}  // namespace sorven
