// The state of one stream link, shared by the link object and the socket
// operations in flight (which keep it alive until they complete), and its
// phase machine:
//
//   idle → connecting ⇄ waiting (outgoing links retry) → ready → halfClosed → closed
//                                                       ready → closed (failure, peer closed)
//
// Everything here but the outbox is touched on the connection queue only,
// and debug builds check it. The opening steps (connecting, retrying) live in
// StreamConnectionOpening.h and the socket reads and writes in
// StreamConnectionTransfer.h; only StreamConnection.cpp includes these.
#pragma once

#include <asio/bind_executor.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <atomic>
#include <functional>
#include <optional>
#include <type_traits>

#include "kit/core/Atomic.h"
#include "kit/link/transport/FrameReader.h"
#include "kit/link/transport/QueueExecutor.h"
#include "kit/link/transport/StreamConnection.h"
#include "kit/link/transport/StreamOutbox.h"
#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/link/transport/TransportError.h"
#include "kit/messages/SorvenMessageType.h"
#include "kit/platform/Check.h"

namespace sorven::stream {

template <class Protocol>
constexpr bool isTCP = std::is_same_v<Protocol, asio::ip::tcp>;

// What one wake-up reads before letting other work of the queue run.
constexpr std::size_t maximumDrainBytes = 16u << 20;

inline SorvenMessageType kindOf(std::uint32_t type) {
    return sorvenMessageTypeFromRawValue(TLVFramingProtocol::kindNumber(type)).value_or(SorvenMessageType::invalid);
}

template <class Protocol>
NetworkEndpoint remoteOf(typename Protocol::socket& socket) {
    std::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    if constexpr (isTCP<Protocol>) {
        if (ec) return NetworkEndpoint::hostPort("unknown", 0);
        return NetworkEndpoint::hostPort(remote.address().to_string(), remote.port());
    } else {
        return NetworkEndpoint::unixPath(ec ? std::string() : remote.path());
    }
}

}  // namespace sorven::stream

namespace sorven {

template <class Protocol>
struct StreamConnection<Protocol>::Core : std::enable_shared_from_this<Core> {
    using Owner = StreamConnection<Protocol>;
    enum class Phase { idle, connecting, waiting, ready, halfClosed, closed };

    Core(std::string connectionLabel, std::string sendLabel, Socket socket, ConnectionParameters parameters,
         NetworkEndpoint endpoint, std::shared_ptr<ServiceResolver> serviceResolver, bool outgoing)
        : queue(std::make_shared<DispatchQueue>(std::move(connectionLabel))),
          sends(std::move(sendLabel)),
          socket(std::move(socket)),
          parameters(std::move(parameters)),
          endpoint(std::move(endpoint)),
          serviceResolver(std::move(serviceResolver)),
          outgoing(outgoing) {}

    std::shared_ptr<DispatchQueue> queue;
    DispatchQueue sends;
    Socket socket;
    const ConnectionParameters parameters;
    const NetworkEndpoint endpoint;
    std::shared_ptr<ServiceResolver> serviceResolver;
    const bool outgoing;
    std::weak_ptr<Owner> owner;
    Atomic<std::optional<NetworkInterface>> localInterface;

    // Touched on `queue` only.
    Phase phase = Phase::idle;
    std::uint64_t attempt = 0;
    std::shared_ptr<CancelFlag> timer;
    Cancellable resolving;
    std::optional<std::conditional_t<stream::isTCP<Protocol>, asio::ip::tcp::resolver, int>> resolver;
    FrameReader reader;
    bool writing = false;

    // Filled from any thread, drained on `queue`.
    StreamOutbox outbox;
    std::atomic<std::size_t> queued{0};  // tasks in the send queue

    template <class F>
    auto onQueue(F&& f) {
        return asio::bind_executor(QueueExecutor(queue), std::forward<F>(f));
    }

    // --- Phase machine --------------------------------------------------

    void publish(const State& state) {
        SORVEN_DCHECK_RUN_ON(*queue);
        if (auto o = owner.lock()) {
            o->setState(state);
            o->stateDidChange(state);
        }
    }

    void armTimer(Duration delay, std::function<void(Core&)> fire) {
        SORVEN_DCHECK_RUN_ON(*queue);
        if (timer) timer->cancel();
        timer = std::make_shared<CancelFlag>();
        queue->postAfter(
            delay, [self = this->shared_from_this(), fire = std::move(fire)] { fire(*self); }, timer);
    }
    void cancelTimer() {
        if (timer) timer->cancel();
        timer.reset();
    }

    // After `cancel`: nothing more is sent, and the link ends when the peer
    // closes too or at the deadline.
    void halfClose() {
        SORVEN_DCHECK_RUN_ON(*queue);
        std::error_code ignored;
        socket.shutdown(asio::socket_base::shutdown_send, ignored);
        phase = Phase::halfClosed;
        outbox.failQueued(asio::error::shut_down);
        armTimer(closeDeadline, [](Core& core) {
            if (core.phase != Phase::halfClosed) return;
            core.closeNow(asio::error::operation_aborted);
            core.publish(State::cancelled());
        });
    }

    void closeNow(const std::error_code& reason) {
        SORVEN_DCHECK_RUN_ON(*queue);
        if (phase == Phase::closed) return;
        phase = Phase::closed;
        cancelTimer();
        stopResolving();
        std::error_code ignored;
        socket.close(ignored);
        outbox.failQueued(reason);
    }

    void fail(const std::error_code& ec) {
        if (phase == Phase::closed) return;
        publish(State::failed(ec));
        closeNow(ec);
        publish(State::cancelled());
    }

    // --- Opening (StreamConnectionOpening.h) ----------------------------
    void start();
    void connect();
    void resolveHost(const std::string& host, std::uint16_t port,
                     std::uint64_t current) requires stream::isTCP<Protocol>;
    void stopResolving();
    void connected(const std::error_code& ec, std::uint64_t current);
    void configureAndVerify();
    void connectFailed(const std::error_code& ec);

    // --- Reading and writing (StreamConnectionTransfer.h) ---------------
    void readMore();
    void received(std::error_code ec, std::size_t count);
    bool deliverFrames(Owner& o);

    // Work for the send queue (encoding), counted so that frames needing no
    // work can skip the queue whenever nothing is waiting in it, without
    // overtaking what is.
    template <class F>
    void throughSendQueue(F work) {
        ++queued;
        sends.post([self = this->shared_from_this(), work = std::move(work)]() mutable {
            work(*self);
            --self->queued;
        });
    }
    void enqueueInOrder(StreamOutbox::Frame frame);
    void enqueue(StreamOutbox::Frame frame);
    void writeMore();
    void written(const std::error_code& ec, std::size_t n);
};

}  // namespace sorven
