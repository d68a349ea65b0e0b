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
// work; a header announcing more than the bound stops the reader for good.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/media/ByteBuffer.h"

namespace sorven {

class FrameReader {
public:
    struct Frame {
        std::uint32_t type = 0;  // as read; TLVFramingProtocol::kindNumber maps it
        ByteBuffer body;
    };
    enum class Status { frame, needMore, tooLarge };

    explicit FrameReader(std::uint32_t maximumBodyLength = TLVFramingProtocol::maximumBodyLength,
                         std::size_t chunkSize = 256 * 1024);
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // Where the next read should land; empty once the reader has failed.
    // Call it only after `next` has returned everything complete.
    std::span<std::uint8_t> prepare();
    // `count` bytes were written at the start of the last prepared span.
    void commit(std::size_t count);
    // The next complete frame, if there is one.
    Status next(Frame& frame);

    // True when the prepared span ends exactly where the pending frame ends,
    // so the caller may read it whole before looking again.
    bool wantsExactRead() const { return exactRead_; }
    // True when no partial frame is buffered.
    bool atFrameBoundary() const { return start_ == end_; }
    bool failed() const { return failed_; }
    std::size_t capacity() const { return capacity_; }

private:
    // Moves the unfinished frame to the front of a buffer of at least `size`
    // bytes that nobody else references.
    void rebase(std::size_t size);

    // A fresh buffer of at least `size` bytes, from the spares when one of
    // them is no longer referenced.
    std::shared_ptr<std::uint8_t[]> freshBuffer(std::size_t size, std::size_t& capacity);

    struct Spare {
        std::shared_ptr<std::uint8_t[]> buffer;
        std::size_t capacity = 0;
    };

    std::uint32_t maximumBodyLength_;
    std::size_t chunkSize_;
    std::shared_ptr<std::uint8_t[]> buffer_;
    // Buffers handed out with bodies that receivers still held when the
    // reader moved on; reused once they let go, so a steady stream of frames
    // cycles through a few buffers instead of faulting in new memory.
    std::vector<Spare> spares_;
    std::size_t capacity_ = 0;
    std::size_t start_ = 0;     // first byte of the unfinished frame
    std::size_t end_ = 0;       // one past the last received byte
    std::size_t sizeHint_ = 0;  // the size of the last frame, when it was big
    bool failed_ = false;
    bool exactRead_ = false;
};

}  // namespace sorven
