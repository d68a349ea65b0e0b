// Recycles pixel buffers of one pixel format, size and set of attributes, so
// the live path (decoders, compositor outputs, the body reader) reuses
// frame memory instead of allocating 3 MB per picture.
//
// A buffer from `createPixelBuffer` is outstanding while any copy of it
// lives, wherever that copy is: a queue, a sample buffer, a capture in a
// posted task, and also a published value. A `Published` or
// `CurrentValueSubject` that keeps the last picture therefore holds one
// buffer of its pool for as long as it keeps it. When the last copy goes, the
// buffer returns to its pool (or is freed when the pool is gone). At most
// `maxOutstanding` buffers are out at once; past that `createPixelBuffer`
// gives nothing (a leak of pictures shows up as dropped frames and a
// warning, not as growing memory), so streams of frames travel through
// subjects that store nothing or bounded queues that drop the oldest.
//
// A fixed bound does not suit a pool that many holders keep pictures of for
// later (every scene compositor keeps its newest picture): with enough of
// them the kept pictures take every buffer, no new picture can be made, so
// none of them is ever replaced. Such a holder reserves what it can have out
// at most (`reserve`), which raises the bound by that much while the
// reservation lives; the bound still follows the number of holders, and no
// holder's pictures can crowd out the others' or the pool's other users.
//
// Threads: every member may be called from any thread; buffers may be
// released on any thread (not on a real-time audio thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "kit/core/Size.h"
#include "kit/media/PixelBuffer.h"

namespace sorven {

class PixelBufferPool {
    struct Core;

public:
    // Makes one fresh buffer of the pool's kind. The GPU layer installs one
    // for GPU-compatible pools; its buffers must have CPU-addressable planes
    // (mapped, with lock hooks where the mapping needs syncing) so the
    // CPU conversions can fill them.
    using Allocator =
        std::function<std::optional<PixelBuffer>(PixelFormat, int width, int height, const PixelBufferAttributes&)>;

    static constexpr std::size_t defaultMaxOutstanding = 32;

    // Nothing for a format without a layout, a size out of range or a bad
    // row alignment. Without an allocator, buffers are made with
    // PixelBuffer::create (GPU-compatible pools: the installed GPU
    // allocator, read once here, else CPU memory).
    static std::shared_ptr<PixelBufferPool> make(PixelFormat format, Size<std::int64_t> size,
                                                 PixelBufferAttributes attributes = {},
                                                 std::size_t maxOutstanding = defaultMaxOutstanding,
                                                 Allocator allocator = {});

    // Raises the pool's bound by `count` for as long as it lives. Move-only;
    // an empty one (default, or moved from) holds nothing.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation();
        std::size_t count() const { return count_; }

    private:
        friend class PixelBufferPool;
        Reservation(std::weak_ptr<Core> core, std::size_t count) : core_(std::move(core)), count_(count) {}
        void release();
        std::weak_ptr<Core> core_;
        std::size_t count_ = 0;
    };

    ~PixelBufferPool();
    PixelBufferPool(const PixelBufferPool&) = delete;
    PixelBufferPool& operator=(const PixelBufferPool&) = delete;

    // What `createPixelBuffer` does when `maxOutstanding` buffers are out.
    enum class WhenDry {
        // Gives nothing (logged once per pool).
        fail,
        // Makes a buffer of the pool's kind outside it: not counted, never
        // recycled, freed when its last user lets go (logged once per pool,
        // counted in `madeOutside`). For a producer that must not stop when
        // consumers it cannot reach hold its buffers for a while.
        makeOutside,
    };

    // A recycled buffer, or a new one. Its colour description is the
    // format's default and it has no GPU fence; its pixels hold whatever the
    // last user left. Nothing when the allocation fails, or when
    // `maxOutstanding` buffers are out and `whenDry` says fail.
    std::optional<PixelBuffer> createPixelBuffer(WhenDry whenDry = WhenDry::fail);

    PixelFormat pixelFormat() const { return format_; }
    Size<std::int64_t> size() const { return size_; }
    const PixelBufferAttributes& attributes() const { return attributes_; }
    // The bound now: the pool's own and every live reservation.
    std::size_t maxOutstanding() const;
    std::size_t outstanding() const;
    std::size_t idle() const;
    // Buffers made outside the pool because it was dry (WhenDry::makeOutside).
    std::size_t madeOutside() const;
    // Frees the idle buffers; outstanding ones still come back.
    void flush();

    // `count` more buffers may be out while the result lives. When it ends,
    // idle buffers beyond the lowered bound are freed.
    [[nodiscard]] Reservation reserve(std::size_t count);

    // The allocator of GPU-compatible pools made from now on (the GPU layer
    // calls it once its device exists); an empty function removes it.
    static void setGpuCompatibleAllocator(Allocator allocator);

    // The process-wide GPU-compatible pool for a size and format, made on
    // first request and kept for the life of the process. Logs "Created
    // pixel buffer pool for <w>x<h>" on success, and "Error creating pixel
    // buffer pool <w>x<h> <format in decimal>" when the pool cannot be made;
    // nothing is kept then, so the next request tries again. Callers from any
    // thread are serialized by a mutex: a lookup never waits for a hop.
    static std::shared_ptr<PixelBufferPool> shared(Size<std::int64_t> size, std::uint32_t pixelFormatType);

private:
    struct Lease;
    std::optional<PixelBuffer> allocate();
    PixelBufferPool(PixelFormat format, Size<std::int64_t> size, PixelBufferAttributes attributes,
                    std::size_t maxOutstanding, Allocator allocator);

    const PixelFormat format_;
    const Size<std::int64_t> size_;
    const PixelBufferAttributes attributes_;
    const Allocator allocator_;
    std::shared_ptr<Core> core_;
};

}  // namespace sorven
