/*
 * Holds bytes as a list of shared blocks beside a running total of their sizes. Every block enters
 * through append, which keeps the total in step and the list free of empty blocks.
 */
#include "kit/media/BlockBuffer.h"

#include <algorithm>
#include <cstring>

namespace sorven {

BlockBuffer::BlockBuffer(std::vector<ByteBuffer> blocks) {
    for (auto& block : blocks) append(std::move(block));
}

void BlockBuffer::append(ByteBuffer block) {
    if (block.empty()) return;
    length_ += block.size();
    blocks_.push_back(std::move(block));
}

ByteBuffer BlockBuffer::contiguousData() const {
    if (blocks_.empty()) return {};
    if (blocks_.size() == 1) return blocks_.front();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(length_);
    for (const auto& block : blocks_) bytes.insert(bytes.end(), block.begin(), block.end());
    return ByteBuffer(std::move(bytes));
}

bool BlockBuffer::copyBytes(std::size_t offset, std::size_t length, std::uint8_t* to) const {
    // Subtracting from length_ after the first test avoids the overflow that offset + length could
    // have.
    if (offset > length_ || length > length_ - offset) return false;
    for (const auto& block : blocks_) {
        if (length == 0) break;
        // With blocks of 4 and 6 bytes, offset 5 skips the first and starts at byte 1 of the
        // second.
        if (offset >= block.size()) {
            offset -= block.size();
            continue;
        }
        const std::size_t count = std::min(length, block.size() - offset);
        std::memcpy(to, block.data() + offset, count);
        to += count;
        length -= count;
        offset = 0;
    }
    return true;
}

}  // namespace sorven
