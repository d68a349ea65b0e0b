/*
 * Accepts TCP connections on the loopback address and hands each one on as a tunnel that its
 * receiver still has to start. After creation the listening socket is touched only on its strand
 * in the worker pool, while new connections are delivered on the queue given to `start`. The
 * accept loop renews itself until an accept fails, the listener is cancelled or it is destroyed.
 */
#include "kit/link/usbmux/USBDeviceListener.h"

#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include "kit/link/usbmux/USBDeviceConnection.h"
#include "kit/link/usbmux/UsbmuxdSocket.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/WorkerPool.h"
#include "kit/platform/reactive/HandlerSink.h"

namespace sorven {

// Shared rather than owned outright, so that work still queued on the strand has a live socket
// after the listener is gone.
struct USBDeviceListener::Acceptor {
    asio::ip::tcp::acceptor socket{asio::make_strand(WorkerPool::shared().context())};
};

std::shared_ptr<USBDeviceListener> USBDeviceListener::create(std::uint16_t port, UnfinishedBodyBudget& bodyBudget,
                                                             std::error_code& error) {
    auto acceptor = std::make_shared<Acceptor>();
    auto& socket = acceptor->socket;
    asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    socket.open(endpoint.protocol(), error);
    // Each step runs only if the one before succeeded, so `error` keeps the first failure.
    if (!error) socket.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) socket.bind(endpoint, error);
    if (!error) socket.listen(asio::socket_base::max_listen_connections, error);
    // With port 0 the system picks a free port, say 50000, and only the bound socket knows it:
    // `port_` stays 0 and `localPort_` becomes 50000.
    auto bound = error ? endpoint : socket.local_endpoint(error);
    if (error) return nullptr;
    return std::shared_ptr<USBDeviceListener>(
        new USBDeviceListener(std::move(acceptor), port, bound.port(), bodyBudget));
}

USBDeviceListener::USBDeviceListener(std::shared_ptr<Acceptor> acceptor, std::uint16_t port, std::uint16_t localPort,
                                     UnfinishedBodyBudget& bodyBudget)
    : acceptor_(std::move(acceptor)), port_(port), localPort_(localPort), bodyBudget_(bodyBudget) {}

USBDeviceListener::~USBDeviceListener() {
    // An accept may be in progress on the strand and the socket is not meant for concurrent use,
    // so closing takes its turn there.
    asio::post(acceptor_->socket.get_executor(), [acceptor = acceptor_] {
        std::error_code ignored;
        acceptor->socket.close(ignored);
    });
}

void USBDeviceListener::start(std::shared_ptr<Executor> queue) {
    {
        MutexLock lock(mutex_);
        if (queue_ || state_.kind != State::Kind::setup) return;
        queue_ = queue;
    }
    // Posted before the first accept is requested, so a queue that runs in order reports `ready`
    // ahead of any connection.
    queue->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->setState(State::ready());
    });
    acceptNext();
}

void USBDeviceListener::acceptNext() {
    asio::post(acceptor_->socket.get_executor(), [weak = weak_from_this(), acceptor = acceptor_] {
        // A close queued earlier on the strand ends the loop here.
        if (!acceptor->socket.is_open()) return;
        // The accept fills this socket by reference, so the handler shares ownership to keep it
        // alive until then.
        auto peer = std::make_shared<UsbmuxdSocket::Socket>(UsbmuxdSocket::makeSocket());
        acceptor->socket.async_accept(*peer, [weak, peer](const std::error_code& error) {
            auto self = weak.lock();
            if (!self) return;
            // Closing the socket completes the pending accept with an error, which must not be
            // reported as `failed`.
            if (self->cancelRequested_) return;
            std::shared_ptr<Executor> queue;
            {
                MutexLock lock(self->mutex_);
                queue = self->queue_;
            }
            queue->post([weak, peer, error] {
                auto self = weak.lock();
                // Checked again because `cancel()` may have come between the accept and this turn
                // of the queue.
                if (!self || self->cancelRequested_) return;
                if (error) return self->setState(State::failed(error));
                self->newConnections_.send(
                    USBDeviceConnection::accepted(UsbmuxdSocket::accepted(std::move(*peer), self->bodyBudget_)));
            });
            // The next accept does not wait for the queue to take this connection; an error ends
            // the loop.
            if (!error) self->acceptNext();
        });
    });
}

void USBDeviceListener::cancel() {
    // Only the first call closes and reports.
    if (cancelRequested_.exchange(true)) return;
    std::shared_ptr<Executor> queue;
    {
        MutexLock lock(mutex_);
        queue = queue_;
    }
    // Reported once the socket has stopped listening: a peer that connects
    // after hearing "cancelled" is refused, never left half-open by a close
    // that races its handshake.
    asio::post(acceptor_->socket.get_executor(), [acceptor = acceptor_, weak = weak_from_this(), queue] {
        std::error_code ignored;
        acceptor->socket.close(ignored);
        auto report = [weak] {
            if (auto self = weak.lock()) self->setState(State::cancelled());
        };
        // Without a `start` there is no queue, and the report runs on the strand.
        if (queue)
            queue->post(std::move(report));
        else
            report();
    });
}

void USBDeviceListener::setState(State state) {
    {
        MutexLock lock(mutex_);
        // `cancelled` is final, while `failed` can still become `cancelled`.
        if (state_.kind == State::Kind::cancelled) return;
        state_ = state;
    }
    states_.send(state);
}

USBDeviceListener::State USBDeviceListener::state() const {
    MutexLock lock(mutex_);
    return state_;
}

void USBDeviceListener::setStateUpdateHandler(StateUpdateHandler handler) {
    setHandler(handlers_, 0, states_, std::move(handler));
}

void USBDeviceListener::setNewConnectionHandler(NewConnectionHandler handler) {
    setHandler(handlers_, 1, newConnections_, std::move(handler));
}

}  // namespace sorven
