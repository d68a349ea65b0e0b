/*
 * Recycles pixel buffers of one format and size. A request claims a slot in the pool's core under
 * its mutex, takes an idle buffer or allocates one, and wraps it in a lease that the handed-out
 * copies share; when the last copy goes, the lease gives the buffer back to the core. Reservations
 * raise the number of slots while they live. Memory is allocated and freed with the core's mutex
 * released, because GPU work may wait for a thread that needs that mutex. A registry shares one
 * pool per size and format across the process.
 */
#include "kit/media/PixelBufferPool.h"

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kit/core/Log.h"
#include "kit/media/PixelBufferStorage.h"
#include "kit/platform/Mutex.h"

namespace sorven {

namespace {

Mutex gpuAllocatorMutex;
// The reference is to shared state, so the mutex must stay held for as long as it is used.
PixelBufferPool::Allocator& gpuAllocator() SORVEN_REQUIRES(gpuAllocatorMutex) {
    static PixelBufferPool::Allocator allocator;
    return allocator;
}

std::string sizeText(Size<std::int64_t> size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

}  // namespace

// What buffers going home need of their pool; outlives the pool object only
// as long as some buffer is out.
struct PixelBufferPool::Core {
    Mutex mutex;
    std::vector<PixelBuffer> idle SORVEN_GUARDED_BY(mutex);
    // Leased buffers, including one still being allocated; buffers made outside the pool are not
    // counted.
    std::size_t outstanding SORVEN_GUARDED_BY(mutex) = 0;
    std::size_t maxOutstanding SORVEN_GUARDED_BY(mutex) = 0;  // the pool's own
    std::size_t reserved SORVEN_GUARDED_BY(mutex) = 0;
    // A running total that is not lowered when such a buffer is freed.
    std::size_t madeOutside SORVEN_GUARDED_BY(mutex) = 0;
    ColorDescription defaultColor;  // set before the first buffer

    std::size_t bound() const SORVEN_REQUIRES(mutex) { return maxOutstanding + reserved; }

    // The buffer is reset before it joins the idle list, since another thread may take it the
    // moment the mutex is free. The storage's mutex is released before the pool's is taken, so the
    // two are not held together here.
    void giveBack(PixelBuffer buffer) {
        {
            auto& storage = *buffer.storage_;
            MutexLock guard(storage.mutex);
            storage.color = defaultColor;
            storage.fence.reset();
        }
        MutexLock guard(mutex);
        idle.push_back(std::move(buffer));
        --outstanding;
    }
};

// Owns one pooled buffer while it is out: every copy handed out shares the
// lease, and the last one going returns the buffer.
struct PixelBufferPool::Lease {
    PixelBuffer buffer;
    // Weak, so a buffer still in use does not keep the pool's idle memory alive. Once the pool is
    // gone, the buffer is freed with its lease.
    std::weak_ptr<Core> core;

    // Spelled out because clang 14 does not build aggregates from parentheses
    // (make_shared).
    Lease(PixelBuffer leased, std::weak_ptr<Core> owner) : buffer(std::move(leased)), core(std::move(owner)) {}
    ~Lease() {
        if (auto pool = core.lock()) pool->giveBack(std::move(buffer));
    }
};

PixelBufferPool::PixelBufferPool(PixelFormat format, Size<std::int64_t> size, PixelBufferAttributes attributes,
                                 std::size_t maxOutstanding, Allocator allocator)
    : format_(format),
      size_(size),
      attributes_(attributes),
      allocator_(std::move(allocator)),
      core_(std::make_shared<Core>()) {
    core_->defaultColor = ColorDescription::defaultFor(format);
    core_->maxOutstanding = maxOutstanding;
}

PixelBufferPool::~PixelBufferPool() = default;

std::shared_ptr<PixelBufferPool> PixelBufferPool::make(PixelFormat format, Size<std::int64_t> size,
                                                       PixelBufferAttributes attributes, std::size_t maxOutstanding,
                                                       Allocator allocator) {
    const auto alignment = attributes.rowAlignment;
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32 and
    // is refused. Zero would pass that test, hence its own check.
    if (!pixelFormatLayout(format) || size.width <= 0 || size.height <= 0 || size.width > PixelBuffer::maxDimension ||
        size.height > PixelBuffer::maxDimension || alignment == 0 || (alignment & (alignment - 1)) != 0 ||
        alignment > 4096 || maxOutstanding == 0) {
        return nullptr;
    }
    if (!allocator && attributes.gpuCompatible) {
        MutexLock guard(gpuAllocatorMutex);
        // The allocator is copied when the pool is made; installing another one later does not
        // change existing pools. One passed in by the caller takes precedence.
        allocator = gpuAllocator();
    }
    return std::shared_ptr<PixelBufferPool>(
        new PixelBufferPool(format, size, attributes, maxOutstanding, std::move(allocator)));
}

std::optional<PixelBuffer> PixelBufferPool::allocate() {
    // Made outside the lock: a GPU allocator may wait for its thread, which
    // may be releasing a buffer of this very pool.
    const int width = static_cast<int>(size_.width);
    const int height = static_cast<int>(size_.height);
    auto buffer = allocator_ ? allocator_(format_, width, height, attributes_)
                             : PixelBuffer::create(format_, width, height, attributes_);
    // A buffer of another kind must not get in, as it would later be recycled to callers who rely
    // on the pool's format and size.
    if (buffer && (buffer->pixelFormat() != format_ || buffer->width() != width || buffer->height() != height)) {
        Log::error("Pixel buffer allocator made a buffer of another kind than its pool's", true);
        buffer.reset();
    }
    return buffer;
}

std::optional<PixelBuffer> PixelBufferPool::createPixelBuffer(WhenDry whenDry) {
    std::optional<PixelBuffer> buffer;
    bool outside = false;
    {
        MutexLock guard(core_->mutex);
        // Not a plain equality, because a reservation that ends can leave more buffers out than
        // the bound: with 4 own slots, 2 reserved and 6 out, the bound drops to 4.
        if (core_->outstanding >= core_->bound()) {
            if (whenDry == WhenDry::fail) {
                const auto text = "Pixel buffer pool " + sizeText(size_) + " " +
                                  fourCharCodeText(pixelFormatCode(format_)) + " has all " +
                                  std::to_string(core_->bound()) + " buffers out";
                Log::warning(text, true);
                return std::nullopt;
            }
            ++core_->madeOutside;
            outside = true;
        } else {
            // The slot is claimed before the mutex is released, so two threads cannot both take
            // the last one while allocating. A failed allocation gives it back below.
            ++core_->outstanding;
            if (!core_->idle.empty()) {
                buffer = std::move(core_->idle.back());
                core_->idle.pop_back();
            }
        }
    }
    if (outside) {
        Log::warning("Pixel buffer pool " + sizeText(size_) + " " + fourCharCodeText(pixelFormatCode(format_)) +
                         " is dry: pictures are made outside it",
                     true);
        // Not leased: freed, not recycled, once its users are done.
        return allocate();
    }
    if (!buffer) {
        buffer = allocate();
        if (!buffer) {
            MutexLock guard(core_->mutex);
            --core_->outstanding;
            return std::nullopt;
        }
    }
    auto lease = std::make_shared<Lease>(std::move(*buffer), core_);
    // Read before the lease is moved from on the next line.
    PixelBuffer::Storage* storage = lease->buffer.storage_.get();
    // This pointer refers to the storage but shares ownership of the lease, so the lease's
    // destructor runs when the last copy goes, not when the storage's own count drops.
    return PixelBuffer(std::shared_ptr<PixelBuffer::Storage>(std::move(lease), storage));
}

std::size_t PixelBufferPool::maxOutstanding() const {
    MutexLock guard(core_->mutex);
    return core_->bound();
}

std::size_t PixelBufferPool::outstanding() const {
    MutexLock guard(core_->mutex);
    return core_->outstanding;
}

std::size_t PixelBufferPool::madeOutside() const {
    MutexLock guard(core_->mutex);
    return core_->madeOutside;
}

std::size_t PixelBufferPool::idle() const {
    MutexLock guard(core_->mutex);
    return core_->idle.size();
}

void PixelBufferPool::flush() {
    // Declared outside the locked block so that the buffers are destroyed after the mutex is
    // released.
    std::vector<PixelBuffer> freed;
    {
        MutexLock guard(core_->mutex);
        freed.swap(core_->idle);
    }
}

PixelBufferPool::Reservation PixelBufferPool::reserve(std::size_t count) {
    if (count == 0) return {};
    MutexLock guard(core_->mutex);
    // Only raises the bound; no buffer is allocated until one is asked for.
    core_->reserved += count;
    return Reservation(core_, count);
}

PixelBufferPool::Reservation::Reservation(Reservation&& other) noexcept
    : core_(std::move(other.core_)), count_(std::exchange(other.count_, 0)) {}

PixelBufferPool::Reservation& PixelBufferPool::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        // The slots held so far go back first, otherwise their count would be lost and the old
        // pool's bound would stay raised.
        release();
        core_ = std::move(other.core_);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

PixelBufferPool::Reservation::~Reservation() { release(); }

void PixelBufferPool::Reservation::release() {
    // Emptying both fields first makes a second call do nothing.
    const auto count = std::exchange(count_, 0);
    auto core = core_.lock();
    core_.reset();
    if (!core || count == 0) return;
    // Buffers freed outside the lock: a GPU buffer's release may wait for
    // its thread, which may be returning a buffer of this very pool.
    std::vector<PixelBuffer> freed;
    {
        MutexLock guard(core->mutex);
        core->reserved -= count;
        const auto bound = core->bound();
        // Trims idle buffers until those kept fit the lower bound. With 3 own slots, 2 reserved, 2
        // out and 3 idle, the bound falls from 5 to 3 and two idle buffers are freed. Buffers in
        // use are not touched.
        while (!core->idle.empty() && core->idle.size() + core->outstanding > bound) {
            freed.push_back(std::move(core->idle.back()));
            core->idle.pop_back();
        }
    }
}

void PixelBufferPool::setGpuCompatibleAllocator(Allocator allocator) {
    MutexLock guard(gpuAllocatorMutex);
    gpuAllocator() = std::move(allocator);
}

namespace {

struct SharedPools {
    Mutex mutex;
    std::map<std::tuple<std::int64_t, std::int64_t, std::uint32_t>, std::shared_ptr<PixelBufferPool>> pools
        SORVEN_GUARDED_BY(mutex);
};

}  // namespace

std::shared_ptr<PixelBufferPool> PixelBufferPool::shared(Size<std::int64_t> size, std::uint32_t pixelFormatType) {
    // Never destroyed: pools live as long as the process, and buffers may
    // still be going home while static objects are torn down.
    static auto* const registry = new SharedPools;
    // Held through lookup and creation, so callers racing for the same key get the same pool.
    // Creation takes the GPU allocator's mutex inside this one; code holding that mutex must not
    // call here.
    MutexLock lock(registry->mutex);
    const auto key = std::make_tuple(size.width, size.height, pixelFormatType);
    if (auto found = registry->pools.find(key); found != registry->pools.end()) return found->second;
    // A shared pool first requested before the GPU layer installs its allocator keeps making its
    // buffers in CPU memory. A failure is not remembered, so the next request tries again.
    auto pool = make(static_cast<PixelFormat>(pixelFormatType), size, PixelBufferAttributes{true, 64});
    if (!pool) {
        Log::error("Error creating pixel buffer pool " + sizeText(size) + " " + std::to_string(pixelFormatType));
        return nullptr;
    }
    registry->pools.emplace(key, pool);
    Log::debug("Created pixel buffer pool for " + sizeText(size));
    return pool;
}

}  // namespace sorven
