#include "kit/link/camera/FrameBodyPool.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace sorven {

std::size_t FrameBodyPool::pooledBytes() const {
    std::size_t total = 0;
    for (const auto& buffer : buffers_) total += buffer.capacity;
    return total;
}

std::shared_ptr<std::uint8_t[]> FrameBodyPool::take(std::size_t size) {
    Buffer* best = nullptr;
    for (auto& buffer : buffers_)
        if (buffer.isFree() && buffer.capacity >= size && (!best || buffer.capacity < best->capacity)) best = &buffer;
    if (best) {
        // The last write that held it let go on another thread; what it read
        // must be done before the buffer is written again.
        std::atomic_thread_fence(std::memory_order_acquire);
        return best->bytes;
    }

    // Free buffers too small for this frame make room for one that fits.
    std::erase_if(buffers_, [size](const Buffer& buffer) { return buffer.isFree() && buffer.capacity < size; });
    const std::size_t capacity = (size + granularity - 1) / granularity * granularity;
    auto bytes = std::make_shared_for_overwrite<std::uint8_t[]>(capacity);
    if (buffers_.size() < maximumBuffers && pooledBytes() + capacity <= maximumPooledBytes)
        buffers_.push_back({bytes, capacity});
    return bytes;
}

ByteBuffer FrameBodyPool::pack(const RawHEVCData& frame) {
    const std::size_t size = RawHEVCData::packedHeaderSize + frame.data.size();
    auto bytes = take(size);
    std::uint8_t* out = bytes.get();
    out[0] = static_cast<std::uint8_t>(rawValue(RawHEVCData::sorvenMessageType));
    for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<std::uint8_t>(frame.sequenceNumber >> (8 * i));
    if (!frame.data.empty()) std::memcpy(out + RawHEVCData::packedHeaderSize, frame.data.data(), frame.data.size());
    const std::uint8_t* data = bytes.get();
    return ByteBuffer::wrap(data, size, std::move(bytes));
}

}  // namespace sorven
