#include "kit/link/transport/FrameReader.h"

#include <algorithm>
#include <cstring>

namespace sorven {

namespace {
// A buffer grown for one big frame is kept for the next (video frames are of
// similar size, and faulting in megabytes of fresh pages per frame is costly),
// but not beyond this: one huge file must not pin its memory for the link's life.
constexpr std::size_t retainedCapacity = 8u << 20;
constexpr std::size_t maximumSpares = 4;
}  // namespace

FrameReader::FrameReader(std::uint32_t maximumBodyLength, std::size_t chunkSize)
    : maximumBodyLength_(maximumBodyLength),
      chunkSize_(std::max<std::size_t>(chunkSize, 4 * TLVFramingProtocol::headerSize)) {}

void FrameReader::rebase(std::size_t size) {
    std::size_t pending = end_ - start_;
    bool exclusive = buffer_ && buffer_.use_count() == 1;
    bool oversized = capacity_ > retainedCapacity && size <= chunkSize_;
    if (exclusive && capacity_ >= size && !oversized) {
        if (start_ > 0 && pending > 0) std::memmove(buffer_.get(), buffer_.get() + start_, pending);
    } else {
        std::size_t capacity = 0;
        auto fresh = freshBuffer(size, capacity);
        if (pending > 0) std::memcpy(fresh.get(), buffer_.get() + start_, pending);
        if (buffer_ && !exclusive && capacity_ <= retainedCapacity) {
            if (spares_.size() == maximumSpares) spares_.erase(spares_.begin());
            spares_.push_back({std::move(buffer_), capacity_});
        }
        buffer_ = std::move(fresh);
        capacity_ = capacity;
    }
    start_ = 0;
    end_ = pending;
}

std::shared_ptr<std::uint8_t[]> FrameReader::freshBuffer(std::size_t size, std::size_t& capacity) {
    for (auto it = spares_.begin(); it != spares_.end(); ++it) {
        if (it->buffer.use_count() == 1 && it->capacity >= size && (it->capacity <= chunkSize_ || size > chunkSize_)) {
            auto buffer = std::move(it->buffer);
            capacity = it->capacity;
            spares_.erase(it);
            return buffer;
        }
    }
    capacity = size;
    return std::shared_ptr<std::uint8_t[]>(new std::uint8_t[size]);
}

std::span<std::uint8_t> FrameReader::prepare() {
    exactRead_ = false;
    if (failed_) return {};
    std::size_t frameSize = 0;
    if (end_ - start_ >= TLVFramingProtocol::headerSize) {
        auto header = TLVFramingProtocol::parseHeader(buffer_.get() + start_);
        if (header.length > maximumBodyLength_) {
            failed_ = true;
            return {};
        }
        frameSize = TLVFramingProtocol::headerSize + header.length;
    }
    if (frameSize > chunkSize_) {
        if (start_ + frameSize > capacity_ || (start_ > 0 && buffer_.use_count() == 1)) rebase(frameSize);
        exactRead_ = true;
        return {buffer_.get() + end_, start_ + frameSize - end_};
    }
    // Small frames: keep appending while there is room, so bodies still held
    // by their receivers are left alone and nothing is copied.
    std::size_t room = capacity_ - end_;
    bool fits = frameSize > 0 ? start_ + frameSize <= capacity_ : room >= chunkSize_ / 4;
    // After a big frame, the fresh buffer is sized for another like it, so a
    // stream of video frames needs no copy to grow it half-way.
    if (!buffer_ || !fits || capacity_ > retainedCapacity)
        rebase(std::max(chunkSize_, std::min(sizeHint_, retainedCapacity)));
    return {buffer_.get() + end_, capacity_ - end_};
}

void FrameReader::commit(std::size_t count) { end_ = std::min(end_ + count, capacity_); }

FrameReader::Status FrameReader::next(Frame& frame) {
    if (failed_) return Status::tooLarge;
    std::size_t available = end_ - start_;
    if (available < TLVFramingProtocol::headerSize) return Status::needMore;
    auto header = TLVFramingProtocol::parseHeader(buffer_.get() + start_);
    if (header.length > maximumBodyLength_) {
        failed_ = true;
        return Status::tooLarge;
    }
    std::size_t frameSize = TLVFramingProtocol::headerSize + header.length;
    if (available < frameSize) return Status::needMore;
    frame.type = header.type;
    frame.body = header.length == 0 ? ByteBuffer()
                                    : ByteBuffer::wrap(buffer_.get() + start_ + TLVFramingProtocol::headerSize,
                                                       header.length, buffer_);
    start_ += frameSize;
    sizeHint_ = frameSize > chunkSize_ ? frameSize : 0;
    if (start_ == end_ && buffer_.use_count() == 1) start_ = end_ = 0;
    return Status::frame;
}

}  // namespace sorven
