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
    for (;;) {
        if (!deliverFrames(*o)) return;
        if (ec || drained >= stream::maximumDrainBytes) break;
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
    if (!deliverFrames(*o)) return;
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
    readMore();
}

// Hands every complete frame to the link; false once the link is over.
template <class Protocol>
bool StreamConnection<Protocol>::Core::deliverFrames(Owner& o) {
    FrameReader::Frame frame;
    FrameReader::Status status;
    while ((status = reader.next(frame)) == FrameReader::Status::frame) {
        o.handleFrame(stream::kindOf(frame.type), frame.body);
        frame.body = ByteBuffer();  // lets the reader reuse its buffer
        if (phase == Phase::closed) return false;
    }
    if (status == FrameReader::Status::tooLarge) {
        fail(make_error_code(TransportError::frameTooLarge));
        return false;
    }
    return true;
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
    if (!outbox.push(std::move(frame))) return;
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
            outbox.finishBatch(ec);
            continue;
        }
        outbox.consume(n);
    }
}

template <class Protocol>
void StreamConnection<Protocol>::Core::written(const std::error_code& ec, std::size_t n) {
    writing = false;
    if (ec)
        outbox.finishBatch(ec);
    else
        outbox.consume(n);
    writeMore();
}

}  // namespace sorven
