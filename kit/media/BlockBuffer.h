// The data of a sample buffer: a run of bytes that may lie in several blocks
// (an encoded frame wrapped without a copy, audio gathered from pieces).
// Blocks are shared ByteBuffers, so a BlockBuffer is a cheap value; readers
// that need the bytes in one piece ask for `contiguousData()`, which gathers
// split data rather than reading past the first block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/media/ByteBuffer.h"

namespace sorven {

class BlockBuffer {
public:
    BlockBuffer() = default;
    explicit BlockBuffer(ByteBuffer block) { append(std::move(block)); }
    explicit BlockBuffer(std::vector<ByteBuffer> blocks);

    // Empty blocks are dropped.
    void append(ByteBuffer block);

    std::size_t dataLength() const { return length_; }
    bool empty() const { return length_ == 0; }
    bool isContiguous() const { return blocks_.size() <= 1; }
    const std::vector<ByteBuffer>& blocks() const { return blocks_; }

    // All the bytes as one block: the one block itself when there is only
    // one, else a gathered copy.
    ByteBuffer contiguousData() const;
    // Copies `length` bytes from `offset` into `to`; false (nothing copied)
    // when the range runs past the end.
    bool copyBytes(std::size_t offset, std::size_t length, std::uint8_t* to) const;

    // Same bytes, however they are split.
    friend bool operator==(const BlockBuffer& a, const BlockBuffer& b) {
        return a.length_ == b.length_ && a.contiguousData() == b.contiguousData();
    }

private:
    std::vector<ByteBuffer> blocks_;
    std::size_t length_ = 0;
};

}  // namespace sorven
