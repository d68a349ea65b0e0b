#include "kit/link/transport/FrameReader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "kit/platform/Sanitizers.h"

namespace sorven {

namespace {
// A buffer grown for one big frame is kept for the next (video frames are of
// similar size, and faulting in megabytes of fresh pages per frame is costly),
// but not beyond this: one huge file must not pin its memory for the link's life.
constexpr std::size_t retainedCapacity = 8u << 20;
constexpr std::size_t maximumSpares = 4;
constexpr std::size_t maximumSpareBytes = 2 * retainedCapacity;

// Under AddressSanitizer every buffer comes from its allocator, so reads and
// writes past a large buffer are caught too.
constexpr bool sanitizedHeap = SORVEN_ADDRESS_SANITIZER;
}  // namespace

FrameReader::FrameReader(std::uint32_t maximumBodyLength, std::size_t chunkSize, UnfinishedBodyBudget* budget)
    : maximumBodyLength_(maximumBodyLength),
      chunkSize_(std::max<std::size_t>(chunkSize, 4 * TLVFramingProtocol::headerSize)),
      budget_(budget) {}

FrameReader::~FrameReader() { releaseCharge(); }

bool FrameReader::charge(std::size_t bytes) {
    if (bytes <= charged_) {
        if (budget_) budget_->release(charged_ - bytes);
        charged_ = bytes;
        return true;
    }
    if (budget_ && !budget_->tryAcquire(bytes - charged_)) {
        failure_ = Status::overBudget;
        return false;
    }
    charged_ = bytes;
    return true;
}

void FrameReader::releaseCharge() {
    if (budget_ && charged_ > 0) budget_->release(charged_);
    charged_ = 0;
}

void FrameReader::release() {
    releaseCharge();
    buffer_.reset();
    spares_.clear();
    capacity_ = start_ = end_ = 0;
}

void FrameReader::keepAsSpare(std::shared_ptr<std::uint8_t[]> buffer, std::size_t capacity) {
    if (capacity > retainedCapacity) return;
    if (spares_.size() == maximumSpares) spares_.erase(spares_.begin());
    std::size_t total = capacity;
    for (const auto& spare : spares_) total += spare.capacity;
    while (total > maximumSpareBytes && !spares_.empty()) {
        total -= spares_.front().capacity;
        spares_.erase(spares_.begin());
    }
    spares_.push_back({std::move(buffer), capacity});
}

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
        if (buffer_ && !exclusive) keepAsSpare(std::move(buffer_), capacity_);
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
    if (size <= chunkSize_ || sanitizedHeap) return std::shared_ptr<std::uint8_t[]>(new std::uint8_t[size]);
    // Large buffers are mapped: their pages are made only as bytes arrive,
    // and go back to the system as soon as the buffer is let go rather than
    // staying with the allocator.
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    return std::shared_ptr<std::uint8_t[]>(static_cast<std::uint8_t*>(memory),
                                           [size](std::uint8_t* p) { ::munmap(p, size); });
}

std::span<std::uint8_t> FrameReader::prepare() {
    exactRead_ = false;
    if (failed()) return {};
    std::size_t frameSize = 0;
    if (end_ - start_ >= TLVFramingProtocol::headerSize) {
        auto header = TLVFramingProtocol::parseHeader(buffer_.get() + start_);
        if (header.length > maximumBodyLength_) {
            failure_ = Status::tooLarge;
            return {};
        }
        frameSize = TLVFramingProtocol::headerSize + header.length;
    }
    if (frameSize > chunkSize_) return prepareLarge(frameSize);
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

std::span<std::uint8_t> FrameReader::prepareLarge(std::size_t frameSize) {
    const std::size_t pending = end_ - start_;
    const bool fitsWhole = start_ + frameSize <= capacity_;
    // Grow only once the room left is small, and then to twice what arrived
    // (or, for a link that sent one this big before, to that size at once).
    if (!fitsWhole && capacity_ - end_ < chunkSize_) {
        std::size_t target = std::max({2 * chunkSize_, 2 * pending, std::min(lastLarge_, retainedCapacity)});
        target = std::min(frameSize, std::max(target, pending + chunkSize_));
        // While the body moves over, the old buffer and the new one both
        // exist: the budget covers both until the copy is done.
        if (!charge(charged_ + target)) return {};
        rebase(target);
    } else if (start_ > 0 && buffer_.use_count() == 1 && !fitsWhole) {
        // Our own buffer: the space before the frame is free again.
        rebase(capacity_);
    }
    // From now on the frame holds what its part of the buffer takes.
    if (!charge(std::min(frameSize, capacity_ - start_))) return {};
    std::size_t frameEnd = std::min(capacity_, start_ + frameSize);
    exactRead_ = frameEnd == start_ + frameSize;
    return {buffer_.get() + end_, frameEnd - end_};
}

void FrameReader::commit(std::size_t count) { end_ = std::min(end_ + count, capacity_); }

FrameReader::Status FrameReader::next(Frame& frame) {
    if (failed()) return failure_;
    std::size_t available = end_ - start_;
    if (available < TLVFramingProtocol::headerSize) return Status::needMore;
    auto header = TLVFramingProtocol::parseHeader(buffer_.get() + start_);
    if (header.length > maximumBodyLength_) {
        failure_ = Status::tooLarge;
        return failure_;
    }
    std::size_t frameSize = TLVFramingProtocol::headerSize + header.length;
    if (available < frameSize) return Status::needMore;
    frame.type = header.type;
    frame.body = header.length == 0 ? ByteBuffer()
                                    : ByteBuffer::wrap(buffer_.get() + start_ + TLVFramingProtocol::headerSize,
                                                       header.length, buffer_);
    start_ += frameSize;
    sizeHint_ = frameSize > chunkSize_ ? frameSize : 0;
    if (frameSize > chunkSize_) lastLarge_ = frameSize;
    // The body is complete: whatever its receiver keeps is no longer a
    // stranger's unfinished claim.
    releaseCharge();
    if (start_ == end_ && buffer_.use_count() == 1) start_ = end_ = 0;
    return Status::frame;
}

}  // namespace sorven
