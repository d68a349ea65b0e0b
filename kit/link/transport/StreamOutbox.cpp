/*
 * Queues frames from any thread and turns them into batches of buffers for gathered writes. The
 * writer repeats loadBatch, pendingBuffers and consume, then finishBatch, which must empty the
 * batch before the next load. The mutex guards the queue and the wake flag only; the batch is used
 * without it, so those calls belong to one thread at a time.
 */
#include "kit/link/transport/StreamOutbox.h"

#include <algorithm>
#include <utility>

namespace sorven {

bool StreamOutbox::push(Frame frame) {
    // Counted before the frame can be seen, so complete never subtracts bytes that were not yet
    // added.
    bytes_.fetch_add(frame.accounted, std::memory_order_relaxed);
    MutexLock lock(mutex_);
    queued_.push_back(std::move(frame));
    if (wakeScheduled_) return false;
    wakeScheduled_ = true;
    return true;
}

void StreamOutbox::woken() {
    MutexLock lock(mutex_);
    // Must precede loading: cleared afterwards, a frame pushed in between would get no wake-up.
    wakeScheduled_ = false;
}

bool StreamOutbox::hasFinalQueued() const {
    MutexLock lock(mutex_);
    return std::any_of(queued_.begin(), queued_.end(), [](const Frame& f) { return f.final; });
}

void StreamOutbox::complete(Frame& frame, const std::error_code& error) {
    // Zeroing the amount keeps a frame from being subtracted twice.
    bytes_.fetch_sub(std::exchange(frame.accounted, 0), std::memory_order_relaxed);
    if (frame.final || frame.awaitsResponse || !frame.completion) return;
    if (error)
        frame.completion(NetworkError::nwError(error));
    else
        frame.completion(std::nullopt);
}

void StreamOutbox::failQueued(const std::error_code& error) {
    std::deque<Frame> dropped;
    {
        MutexLock lock(mutex_);
        dropped.swap(queued_);
    }
    // Completed outside the lock: a completion may send again.
    for (auto& frame : dropped) complete(frame, error);
}

StreamOutbox::Load StreamOutbox::loadBatch() {
    bool finalReached = false;
    {
        MutexLock lock(mutex_);
        std::size_t bytes = 0;
        while (!queued_.empty() && inFlight_.size() < maximumBatchFrames && bytes < maximumBatchBytes) {
            if (queued_.front().final) {
                // With A and then a final frame queued, the first load returns A as a batch and
                // the next one finalReached.
                finalReached = inFlight_.empty();
                break;
            }
            bytes += queued_.front().body.dataLength();
            inFlight_.push_back(std::move(queued_.front()));
            queued_.pop_front();
        }
        if (finalReached) queued_.pop_front();
    }
    if (finalReached) return Load::finalReached;
    if (inFlight_.empty()) return Load::empty;
    buffers_.clear();
    nextBuffer_ = 0;
    for (const auto& frame : inFlight_) {
        // These buffers point into inFlight_, which must stay unchanged until the batch is
        // finished.
        buffers_.emplace_back(frame.header.data(), frame.header.size());
        for (const auto& piece : frame.body.blocks()) buffers_.emplace_back(piece.data(), piece.size());
    }
    return Load::batch;
}

std::span<const asio::const_buffer> StreamOutbox::pendingBuffers() const {
    return {buffers_.data() + nextBuffer_, std::min<std::size_t>(buffers_.size() - nextBuffer_, 64)};
}

void StreamOutbox::consume(std::size_t bytes) {
    while (bytes > 0 && nextBuffer_ < buffers_.size()) {
        auto& buffer = buffers_[nextBuffer_];
        // A partial write: with buffers of 10 and 500 bytes, consuming 210 passes the first and
        // leaves 300 of the second.
        if (bytes < buffer.size()) {
            buffer += bytes;
            return;
        }
        bytes -= buffer.size();
        ++nextBuffer_;
    }
}

void StreamOutbox::finishBatch(const std::error_code& error) {
    auto done = std::move(inFlight_);
    inFlight_.clear();
    buffers_.clear();
    nextBuffer_ = 0;
    for (auto& frame : done) complete(frame, error);
}

}  // namespace sorven
