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
#include <string>
#include <type_traits>
#include <variant>

#include "kit/core/Atomic.h"
#include "kit/link/transport/FrameReader.h"
#include "kit/link/transport/QueueExecutor.h"
#include "kit/link/transport/StreamConnection.h"
#include "kit/link/transport/StreamOutbox.h"
#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/link/transport/TransportError.h"
#include "kit/link/transport/UnfinishedBodyBudget.h"
#include "kit/messages/SorvenMessageType.h"
#include "kit/platform/Check.h"

namespace sorven::stream {

template <class Protocol>
constexpr bool isTCP = std::is_same_v<Protocol, asio::ip::tcp>;

// What one wake-up reads before letting other work of the queue run.
constexpr std::size_t maximumDrainBytes = 16u << 20;
// And the messages it hands on: a flood of tiny messages would otherwise
// hold a pool thread for seconds, and a few such links every pool thread,
// while the other links' messages wait. A phone's video is a few dozen
// messages a second.
constexpr std::size_t maximumDrainFrames = 1024;
// The receive buffer's base size; larger bodies get room as they arrive.
constexpr std::size_t readChunkSize = 256u << 10;
// The longest body a link takes while only an announcement may arrive on it.
constexpr std::uint32_t maximumAnnouncementBodyLength = 64u << 10;

// What a message counts against the backlog bound before it is encoded: a
// generous guess for its fields plus the payload it carries.
inline std::size_t waitingCost(const SorvenMessage& message) {
    std::size_t payload = std::visit(
        [](const auto& record) -> std::size_t {
            if constexpr (requires { record.data.size(); })
                return record.data.size();
            else if constexpr (requires { record.files.size(); })
                return record.files.size() * 256;
            else
                return 0;
        },
        message);
    return StreamOutbox::cost(256 + payload);
}

inline SorvenMessageType kindOf(std::uint32_t type) {
    return sorvenMessageTypeFromRawValue(TLVFramingProtocol::kindNumber(type)).value_or(SorvenMessageType::invalid);
}

template <class Protocol>
NetworkEndpoint remoteOf(typename Protocol::socket& socket) {
    std::error_code ec;
    auto remote = socket.remote_endpoint(ec);
    if constexpr (isTCP<Protocol>) {
        if (ec) return NetworkEndpoint::hostPort("unknown", 0);
        auto address = remote.address();
        // A dual-stack listener sees IPv4 peers as mapped IPv6 addresses;
        // one peer is one address however it arrived.
        if (address.is_v6() && address.to_v6().is_v4_mapped())
            address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
        return NetworkEndpoint::hostPort(address.to_string(), remote.port());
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
          outgoing(outgoing),
          reader(TLVFramingProtocol::maximumBodyLength, stream::readChunkSize, &this->parameters.bodyBudget.get()) {}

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
    bool writeFailureReported = false;
    // The deadline of an unfinished frame: armed while one is, checked
    // against the time bytes of it last arrived.
    std::shared_ptr<CancelFlag> progressTimer;
    Instant lastProgress{};

    // Filled from any thread, drained on `queue`.
    StreamOutbox outbox;
    std::atomic<std::size_t> queued{0};  // tasks in the send queue
    // What sends account for before their frames reach the outbox.
    std::atomic<std::size_t> admitted{0};
    // Set once the link is over or about to be dropped: queued work is
    // discarded, no further frame is handed on. Any thread.
    std::atomic<bool> closing{false};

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
        closing = true;
        cancelTimer();
        if (progressTimer) progressTimer->cancel();
        stopResolving();
        std::error_code ignored;
        socket.close(ignored);
        outbox.failQueued(reason);
        // Pending operations may keep this core a while; what the peer sent
        // is let go now, and so is its share of the budget.
        reader.release();
    }

    void fail(const std::error_code& ec) {
        if (phase == Phase::closed) return;
        publish(State::failed(ec));
        closeNow(ec);
        publish(State::cancelled());
    }

    // Drops the link for something its peer did, saying so first.
    void drop(const std::error_code& reason, const std::string& detail) {
        SORVEN_DCHECK_RUN_ON(*queue);
        if (phase == Phase::closed) return;
        closing = true;
        if (auto o = owner.lock()) o->linkDropped(reason, detail);
        fail(reason);
    }

    // --- What the link holds for its peer -------------------------------

    // Counts `bytes` more waiting to be sent. Refused once the link is over
    // (operation_aborted), and when it already holds as much as it may
    // (backlogExceeded; the link is then dropped).
    std::error_code admit(std::size_t bytes) {
        if (closing.load()) return asio::error::operation_aborted;
        std::size_t waiting = admitted.load() + outbox.bytes();
        if (waiting > 0 && waiting + bytes > parameters.maximumBacklogBytes) {
            if (!closing.exchange(true)) {
                queue->post([self = this->shared_from_this(), waiting] {
                    self->drop(make_error_code(TransportError::backlogExceeded),
                               std::to_string(waiting) + " bytes wait to be sent; the peer does not read them");
                });
            }
            return make_error_code(TransportError::backlogExceeded);
        }
        admitted += bytes;
        return {};
    }

    // Arms or rechecks the deadline of the frame under way.
    void watchProgress();

    // --- Opening (StreamConnectionOpening.h) ----------------------------
    void start();
    void connect();
    void resolveHost(const std::string& host, std::uint16_t port, std::uint64_t current);
    void stopResolving();
    void connected(const std::error_code& ec, std::uint64_t current);
    void configureAndVerify();
    void connectFailed(const std::error_code& ec);

    // --- Reading and writing (StreamConnectionTransfer.h) ---------------
    void readMore();
    void received(std::error_code ec, std::size_t count);
    // Hands on the complete frames, up to `maximumDrainFrames` counted in
    // `delivered`; false once the link is over.
    bool deliverFrames(Owner& o, std::size_t& delivered);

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
    void writeFailed(const std::error_code& ec);
    void armProgressTimer(Duration delay);
};

}  // namespace sorven
