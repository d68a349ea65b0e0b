// Cuts a received byte stream into type-length frames. The socket reads
// straight into the span `prepare` hands out, and each complete frame comes
// back from `next` as a ByteBuffer that shares the receive buffer: a body is
// never copied between the kernel and the decoder, and a packed payload the
// decoder slices out of it stays valid for as long as anyone holds it.
//
// A receive buffer still referenced by a delivered body is never written over;
// the reader then moves on to a fresh one (copying at most the unfinished
// frame), and goes back to reusing a single buffer once bodies are dropped.
// Several frames in one read, headers split across reads and empty bodies all
// work.
//
// What a header announces is only a claim: the buffer for a large body grows
// with the bytes that actually arrived (doubling, so the copying stays linear),
// except that a link which already delivered a large frame gets room for one
// like it at once. The room a large unfinished body takes is drawn from a
// budget shared by every reader of the process. A header announcing more than
// the maximum body length, or a body the budget cannot cover, stops the
// reader for good.
//
// One owner at a time; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/link/transport/UnfinishedBodyBudget.h"
#include "kit/media/ByteBuffer.h"

namespace sorven {

class FrameReader {
public:
    struct Frame {
        std::uint32_t type = 0;  // as read; TLVFramingProtocol::kindNumber maps it
        ByteBuffer body;
    };
    enum class Status { frame, needMore, tooLarge, overBudget };

    // Without a budget, large bodies are bounded by the maximum length alone.
    explicit FrameReader(std::uint32_t maximumBodyLength = TLVFramingProtocol::maximumBodyLength,
                         std::size_t chunkSize = 256 * 1024, UnfinishedBodyBudget* budget = nullptr);
    // Returns what it drew from the budget.
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // The longest body accepted from the next header checked on; a frame
    // already under way is measured against it too.
    void setMaximumBodyLength(std::uint32_t length) { maximumBodyLength_ = length; }
    std::uint32_t maximumBodyLength() const { return maximumBodyLength_; }

    // Lets go of every buffer and of its share of the budget at once (the
    // link is over); bodies handed out stay valid.
    void release();

    // Where the next read should land; empty once the reader has failed.
    // Call it only after `next` has returned everything complete.
    std::span<std::uint8_t> prepare();
    // `count` bytes were written at the start of the last prepared span.
    void commit(std::size_t count);
    // The next complete frame, if there is one; after a failure, why.
    Status next(Frame& frame);

    // True when the prepared span ends exactly where the pending frame ends,
    // so the caller may read it whole before looking again.
    bool wantsExactRead() const { return exactRead_; }
    // True when no partial frame is buffered.
    bool atFrameBoundary() const { return start_ == end_; }
    bool failed() const { return failure_ != Status::frame; }
    // tooLarge or overBudget once failed.
    Status failure() const { return failure_; }
    std::size_t capacity() const { return capacity_; }
    // What this reader holds of the budget now.
    std::size_t budgetShare() const { return charged_; }
    // The body length the unfinished frame's header announces, once read.
    std::optional<std::uint32_t> announcedLength() const {
        if (end_ - start_ < TLVFramingProtocol::headerSize) return std::nullopt;
        return TLVFramingProtocol::parseHeader(buffer_.get() + start_).length;
    }

private:
    std::span<std::uint8_t> prepareLarge(std::size_t frameSize);
    // Holds `bytes` of the budget for the unfinished large frame; false
    // (and the reader failed) when the budget cannot cover it.
    bool charge(std::size_t bytes);
    void releaseCharge();

    // Moves the unfinished frame to the front of a buffer of at least `size`
    // bytes that nobody else references.
    void rebase(std::size_t size);

    // A fresh buffer of at least `size` bytes, from the spares when one of
    // them is no longer referenced.
    std::shared_ptr<std::uint8_t[]> freshBuffer(std::size_t size, std::size_t& capacity);
    void keepAsSpare(std::shared_ptr<std::uint8_t[]> buffer, std::size_t capacity);

    struct Spare {
        std::shared_ptr<std::uint8_t[]> buffer;
        std::size_t capacity = 0;
    };

    std::uint32_t maximumBodyLength_;
    std::size_t chunkSize_;
    UnfinishedBodyBudget* budget_;
    std::shared_ptr<std::uint8_t[]> buffer_;
    // Buffers handed out with bodies that receivers still held when the
    // reader moved on; reused once they let go, so a steady stream of frames
    // cycles through a few buffers instead of faulting in new memory.
    std::vector<Spare> spares_;
    std::size_t capacity_ = 0;
    std::size_t start_ = 0;      // first byte of the unfinished frame
    std::size_t end_ = 0;        // one past the last received byte
    std::size_t sizeHint_ = 0;   // the size of the last frame, when it was big
    std::size_t lastLarge_ = 0;  // the size of the last large frame delivered
    std::size_t charged_ = 0;    // held of the budget for the unfinished frame
    Status failure_ = Status::frame;
    bool exactRead_ = false;
};

}  // namespace sorven
