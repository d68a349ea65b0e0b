// How a stream link moves bytes: reads frames straight into the framer's
// buffer and hands each body on, and writes queued frames with gathered
// writes, waiting for the socket only when the kernel is full. Connection
// queue only (senders reach it through the outbox). Included by
// StreamConnection.cpp alone.
#pragma once

#include "kit/link/transport/StreamConnectionCore.h"

namespace sorven {

// Waits for bytes with an asynchronous read; once some arrive, whatever
// else the kernel holds is read at once without waiting (the socket is
// non-blocking), so a burst costs one hop onto the queue, not one per read.
template <class Protocol>
void StreamConnection<Protocol>::Core::readMore() {
    if (phase != Phase::ready && phase != Phase::halfClosed) return;
    auto window = reader.prepare();
    if (window.empty()) {
        fail(make_error_code(TransportError::frameTooLarge));
        return;
    }
    socket.async_read_some(asio::buffer(window.data(), window.size()),
                           onQueue([self = this->shared_from_this()](const std::error_code& ec, std::size_t count) {
                               self->received(ec, count);
                           }));
}

template <class Protocol>
void StreamConnection<Protocol>::Core::received(std::error_code ec, std::size_t count) {
    SORVEN_DCHECK_RUN_ON(*queue);
    if (phase == Phase::closed) return;
    auto o = owner.lock();
    if (!o) {
        closeNow(asio::error::operation_aborted);
        return;
    }
    reader.commit(count);
    std::size_t drained = 0;
    std::size_t delivered = 0;
    for (;;) {
        if (!deliverFrames(*o, delivered)) return;
        if (ec || drained >= stream::maximumDrainBytes || delivered >= stream::maximumDrainFrames) break;
        auto window = reader.prepare();
        if (window.empty()) break;  // deliverFrames reports the oversized frame
        std::size_t n = socket.read_some(asio::buffer(window.data(), window.size()), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            ec.clear();
            break;
        }
        reader.commit(n);
        drained += n;
    }
    if (!deliverFrames(*o, delivered)) return;
    if (delivered >= stream::maximumDrainFrames) {
        // Frames may still wait in the buffer: the rest, and whatever the
        // read ended with, in a later turn of the queue, behind other work.
        if (count > 0 || drained > 0) watchProgress();
        queue->post([self = this->shared_from_this(), ec] { self->received(ec, 0); });
        return;
    }
    if (ec == asio::error::eof) {
        // The peer closed its sending direction: the link is over.
        closeNow(asio::error::operation_aborted);
        publish(State::cancelled());
        return;
    }
    if (ec) {
        if (ec == asio::error::operation_aborted) return;
        o->receiveDidFail(ec);
        fail(ec);
        return;
    }
    if (count > 0 || drained > 0) watchProgress();
    readMore();
}

template <class Protocol>
bool StreamConnection<Protocol>::Core::deliverFrames(Owner& o, std::size_t& delivered) {
    FrameReader::Frame frame;
    FrameReader::Status status = FrameReader::Status::needMore;
    while (delivered < stream::maximumDrainFrames) {
        // Until the peer says who it is, only a small announcement may come.
        reader.setMaximumBodyLength(o.receivesAnnouncementOnly() ? stream::maximumAnnouncementBodyLength
                                                                 : TLVFramingProtocol::maximumBodyLength);
        status = reader.next(frame);
        if (status != FrameReader::Status::frame) break;
        ++delivered;
        o.handleFrame(stream::kindOf(frame.type), frame.body);
        frame.body = ByteBuffer();  // lets the reader reuse its buffer
        if (phase == Phase::closed || closing) return false;
    }
    if (status == FrameReader::Status::tooLarge) {
        auto announced = reader.announcedLength();
        drop(make_error_code(TransportError::frameTooLarge),
             "it announced a message of " + (announced ? std::to_string(*announced) : std::string("unknown")) +
                 " bytes; at most " + std::to_string(reader.maximumBodyLength()) + " are accepted");
        return false;
    }
    if (status == FrameReader::Status::overBudget) {
        drop(make_error_code(TransportError::bodyBudgetExceeded),
             "its unfinished message does not fit the memory all links may hold for unfinished messages");
        return false;
    }
    return true;
}

template <class Protocol>
void StreamConnection<Protocol>::Core::watchProgress() {
    SORVEN_DCHECK_RUN_ON(*queue);
    const Duration deadline = parameters.frameProgressDeadline;
    if (deadline <= Duration::zero()) return;
    if (reader.atFrameBoundary()) {
        if (progressTimer) progressTimer->cancel();
        progressTimer.reset();
        return;
    }
    lastProgress = queue->clock().now();
    if (progressTimer) return;  // it looks at lastProgress when it fires
    armProgressTimer(deadline);
}

template <class Protocol>
void StreamConnection<Protocol>::Core::armProgressTimer(Duration delay) {
    auto flag = std::make_shared<CancelFlag>();
    progressTimer = flag;
    queue->postAfter(
        delay,
        [weak = this->weak_from_this(), flag] {
            auto self = weak.lock();
            if (!self || self->progressTimer != flag) return;
            self->progressTimer.reset();
            if (self->phase != Phase::ready && self->phase != Phase::halfClosed) return;
            if (self->reader.atFrameBoundary()) return;
            const Duration deadline = self->parameters.frameProgressDeadline;
            const Duration idle = self->queue->clock().now() - self->lastProgress;
            if (idle >= deadline) {
                self->drop(make_error_code(TransportError::frameStalled),
                           "it sent nothing for " +
                               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(idle).count()) +
                               " s in the middle of a message");
                return;
            }
            self->armProgressTimer(deadline - idle);
        },
        flag);
}

template <class Protocol>
void StreamConnection<Protocol>::Core::enqueueInOrder(StreamOutbox::Frame frame) {
    if (queued.load() == 0) {
        enqueue(std::move(frame));
        return;
    }
    throughSendQueue([frame = std::move(frame)](Core& core) mutable { core.enqueue(std::move(frame)); });
}

template <class Protocol>
void StreamConnection<Protocol>::Core::enqueue(StreamOutbox::Frame frame) {
    const std::size_t accounted = frame.accounted;
    const bool wake = outbox.push(std::move(frame));
    admitted -= accounted;  // counted by the outbox from now on
    if (!wake) return;
    queue->post([self = this->shared_from_this()] {
        self->outbox.woken();
        self->writeMore();
    });
}

template <class Protocol>
void StreamConnection<Protocol>::Core::writeMore() {
    SORVEN_DCHECK_RUN_ON(*queue);
    if (writing) return;
    switch (phase) {
        case Phase::closed: outbox.failQueued(asio::error::operation_aborted); return;
        case Phase::halfClosed: outbox.failQueued(asio::error::shut_down); return;
        case Phase::ready: break;
        default:
            // Sends wait for the link to come up; a cancel does not.
            if (outbox.hasFinalQueued()) {
                closeNow(asio::error::operation_aborted);
                publish(State::cancelled());
            }
            return;
    }
    for (;;) {
        if (outbox.batchWritten()) {
            outbox.finishBatch({});
            switch (outbox.loadBatch()) {
                case StreamOutbox::Load::batch: break;
                case StreamOutbox::Load::empty: return;
                case StreamOutbox::Load::finalReached: halfClose(); return;
            }
        }
        std::error_code ec;
        std::size_t n = socket.write_some(outbox.pendingBuffers(), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            // The kernel is full: wait until it takes more.
            writing = true;
            socket.async_write_some(outbox.pendingBuffers(),
                                    onQueue([self = this->shared_from_this()](
                                                const std::error_code& ec, std::size_t n) { self->written(ec, n); }));
            return;
        }
        if (ec) {
            writeFailed(ec);
            continue;
        }
        outbox.consume(n);
    }
}

template <class Protocol>
void StreamConnection<Protocol>::Core::written(const std::error_code& ec, std::size_t n) {
    writing = false;
    if (ec)
        writeFailed(ec);
    else
        outbox.consume(n);
    writeMore();
}

template <class Protocol>
void StreamConnection<Protocol>::Core::writeFailed(const std::error_code& ec) {
    outbox.finishBatch(ec);
    if (ec == asio::error::operation_aborted || writeFailureReported) return;
    // Once per link: after the first failure every later write fails alike.
    writeFailureReported = true;
    if (auto o = owner.lock()) o->writeDidFail(ec);
}

}  // namespace sorven
