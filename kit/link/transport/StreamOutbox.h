// The frames a stream link has yet to write, in sending order. Senders fill it
// from any thread (the send queue, callers of `sendFrame`); the connection
// queue takes batches out of it, writes them with gathered writes (each
// frame's header and every piece of its body, so a shared payload is
// written where it lies, never copied) and completes each frame once it is
// written or dropped. A `final` marker stands
// for `cancel`: frames before it are written, then the link half-closes.
#pragma once

#include <asio/buffer.hpp>
#include <atomic>
#include <cstddef>
#include <deque>
#include <span>
#include <system_error>
#include <vector>

#include "kit/link/transport/NetworkConnection.h"
#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/media/BlockBuffer.h"
#include "kit/platform/Mutex.h"

namespace sorven {

class StreamOutbox {
public:
    struct Frame {
        TLVFramingProtocol::HeaderBytes header{};
        BlockBuffer body;
        NetworkConnection::SendCompletion completion;
        bool awaitsResponse = false;  // completed by the answer, not by the write
        bool final = false;           // the marker `cancel` queues behind earlier sends
        std::size_t accounted = 0;    // what it counts in `bytes` while queued or in flight
    };

    // What a frame of `bodySize` bytes costs while it waits: header, body
    // and the bookkeeping around it.
    static constexpr std::size_t cost(std::size_t bodySize) {
        return TLVFramingProtocol::headerSize + bodySize + frameOverhead;
    }
    static constexpr std::size_t frameOverhead = 192;

    // Frames gathered into one write: enough to amortise the system call for
    // small messages without holding back their completions for long.
    static constexpr std::size_t maximumBatchFrames = 32;
    static constexpr std::size_t maximumBatchBytes = 4u << 20;

    // Any thread. Returns true when the connection queue must be woken to
    // write (no wake-up is pending yet); it then calls `woken` first thing.
    bool push(Frame frame);
    void woken();
    // Any thread: whether a cancel waits behind the queued frames.
    bool hasFinalQueued() const;
    // Any thread: completes every queued frame with `error` and drops it.
    void failQueued(const std::error_code& error);
    // Any thread: what the queued and in-flight frames account for.
    std::size_t bytes() const { return bytes_.load(std::memory_order_relaxed); }

    // Connection queue only, from here on.
    enum class Load { batch, empty, finalReached };
    // Moves the next frames into the batch being written; `finalReached`
    // when the cancel marker comes before any frame (it is taken out).
    Load loadBatch();
    bool batchWritten() const { return nextBuffer_ == buffers_.size(); }
    // What is left of the batch, at most as many buffers as one writev takes.
    std::span<const asio::const_buffer> pendingBuffers() const;
    void consume(std::size_t bytes);
    // Completes the batch's frames; after an error none of it is written.
    void finishBatch(const std::error_code& error);

private:
    void complete(Frame& frame, const std::error_code& error);

    std::atomic<std::size_t> bytes_{0};
    mutable Mutex mutex_;
    std::deque<Frame> queued_ SORVEN_GUARDED_BY(mutex_);
    bool wakeScheduled_ SORVEN_GUARDED_BY(mutex_) = false;

    std::vector<Frame> inFlight_;
    std::vector<asio::const_buffer> buffers_;
    std::size_t nextBuffer_ = 0;  // first buffer not written in full
};

}  // namespace sorven
