// The shared pool a compositor draws its pictures from, with what that
// compositor can have out of it at once reserved there: the picture it keeps
// for a repeat or a snapshot, and its frames in flight. Every compositor of
// a size shares one pool and its idle buffers, yet however many of them keep
// a picture, each can still make its next one, and none takes the buffers
// the pool's other users (decoders, capture, readers) need.
//
// Owned by one compositor and used on its queue only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kit/core/Size.h"
#include "kit/media/PixelBufferPool.h"
#include "kit/media/PixelFormat.h"

namespace sorven {

class ReservedOutputPool {
public:
    explicit ReservedOutputPool(std::size_t reserved) : reserved_(reserved) {}

    // The process's shared pool of this size and format, reserved on from
    // the first call for it; a new size or format moves the reservation to
    // that pool. Nothing when the pool cannot be made.
    PixelBufferPool* pool(Size<std::int64_t> size, PixelFormat format);

private:
    const std::size_t reserved_;
    std::shared_ptr<PixelBufferPool> pool_;
    PixelBufferPool::Reservation reservation_;
};

}  // namespace sorven
