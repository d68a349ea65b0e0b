#include "kit/compositing/pipelines/ReservedOutputPool.h"

namespace sorven {

PixelBufferPool* ReservedOutputPool::pool(Size<std::int64_t> size, PixelFormat format) {
    if (pool_ && pool_->size() == size && pool_->pixelFormat() == format) return pool_.get();
    // The old reservation goes first: nothing more is drawn from that pool.
    reservation_ = {};
    pool_ = PixelBufferPool::shared(size, pixelFormatCode(format));
    if (pool_) reservation_ = pool_->reserve(reserved_);
    return pool_.get();
}

}  // namespace sorven
