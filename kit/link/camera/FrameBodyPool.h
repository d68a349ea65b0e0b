// The bodies of the raw HEVC frames the listener writes to camera clients,
// packed into buffers it keeps for the next frames. A 1080p picture is
// megabytes: zeroing and faulting in a fresh buffer for each one cost more
// than writing it to the socket. A buffer is packed again only once no
// client's write holds it any more, so a frame still on its way to a slow
// client is never overwritten.
//
// What the pool keeps is bounded (`maximumBuffers`, `maximumPooledBytes`);
// when every kept buffer is still being written, a frame gets a buffer of
// its own that goes away with its last write.
//
// One owner at a time (the listener's send queue); not thread-safe. The
// bodies it hands out may be released on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kit/media/ByteBuffer.h"
#include "kit/messages/SorvenMessage.h"

namespace sorven {

class FrameBodyPool {
public:
    static constexpr std::size_t maximumBuffers = 4;
    static constexpr std::size_t maximumPooledBytes = 16u << 20;
    // Buffers are made in steps of this size, so frames that differ a little
    // (encoded pictures do) fit the same buffer.
    static constexpr std::size_t granularity = 64u << 10;

    // `frame`'s body, byte for byte as the message codec packs it.
    ByteBuffer pack(const RawHEVCData& frame);

    // The buffers kept now, and what they hold together.
    std::size_t bufferCount() const { return buffers_.size(); }
    std::size_t pooledBytes() const;

private:
    struct Buffer {
        std::shared_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;
        bool isFree() const { return bytes.use_count() == 1; }
    };

    // A buffer of at least `size` bytes that nobody else holds.
    std::shared_ptr<std::uint8_t[]> take(std::size_t size);

    std::vector<Buffer> buffers_;
};

}  // namespace sorven
