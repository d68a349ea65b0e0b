#include "kit/link/transport/StreamConnection.h"

#include <asio/bind_executor.hpp>
#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <atomic>
#include <deque>
#include <limits>
#include <mutex>
#include <span>
#include <type_traits>
#include <vector>

#include "kit/core/Atomic.h"
#include "kit/link/messages/SorvenMessageCodec.h"
#include "kit/link/transport/FrameReader.h"
#include "kit/link/transport/QueueExecutor.h"
#include "kit/link/transport/TLVFramingProtocol.h"
#include "kit/link/transport/TransportError.h"
#include "kit/platform/WorkerPool.h"

namespace sorven {

namespace {

template <class Protocol>
constexpr bool isTCP = std::is_same_v<Protocol, asio::ip::tcp>;

// Frames gathered into one write: enough to amortise the system call for
// small messages without holding back their completions for long.
constexpr std::size_t maximumBatchFrames = 32;
constexpr std::size_t maximumBatchBytes = 4u << 20;
// What one wake-up reads before letting other work of the queue run.
constexpr std::size_t maximumDrainBytes = 16u << 20;

SorvenMessageType kindOf(std::uint32_t type) {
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

}  // namespace

template <class Protocol>
struct StreamConnection<Protocol>::Core : std::enable_shared_from_this<Core> {
    using Owner = StreamConnection<Protocol>;

    struct Outgoing {
        TLVFramingProtocol::HeaderBytes header{};
        ByteBuffer body;
        SendCompletion completion;
        bool awaitsResponse = false;
        bool final = false;  // the marker `cancel` queues behind earlier sends
    };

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
    std::optional<std::conditional_t<isTCP<Protocol>, asio::ip::tcp::resolver, int>> resolver;
    FrameReader reader;
    bool writing = false;
    std::vector<Outgoing> inFlight;
    std::vector<asio::const_buffer> buffers;
    std::size_t nextBuffer = 0;  // first buffer not written in full

    std::atomic<std::size_t> queued{0};  // tasks in the send queue

    // Filled from the send queue, drained on `queue`.
    std::mutex outboxMutex;
    std::deque<Outgoing> outbox;
    bool kickScheduled = false;

    template <class F>
    auto onQueue(F&& f) {
        return asio::bind_executor(QueueExecutor(queue), std::forward<F>(f));
    }

    void publish(const State& state) {
        if (auto o = owner.lock()) {
            o->setState(state);
            o->stateDidChange(state);
        }
    }

    void armTimer(Duration delay, std::function<void(Core&)> fire) {
        if (timer) timer->cancel();
        timer = std::make_shared<CancelFlag>();
        queue->postAfter(
            delay, [self = this->shared_from_this(), fire = std::move(fire)] { fire(*self); }, timer);
    }
    void cancelTimer() {
        if (timer) timer->cancel();
        timer.reset();
    }

    // --- Opening --------------------------------------------------------

    void start() {
        if (phase != Phase::idle) return;
        publish(State::setup());
        if (outgoing) {
            connect();
            return;
        }
        publish(State::preparing());
        if (!socket.is_open()) {
            fail(asio::error::not_connected);
            return;
        }
        configureAndVerify();
    }

    void connect() {
        phase = Phase::connecting;
        std::uint64_t current = ++attempt;
        publish(State::preparing());
        if (parameters.tcp.connectionTimeout > Duration::zero()) {
            armTimer(parameters.tcp.connectionTimeout, [current](Core& core) {
                if (core.phase == Phase::connecting && core.attempt == current)
                    core.connectFailed(asio::error::timed_out);
            });
        }
        if constexpr (isTCP<Protocol>) {
            if (auto address = endpoint.address()) {
                resolveHost(address->first, address->second, current);
            } else if (serviceResolver) {
                std::weak_ptr<Core> weak = this->shared_from_this();
                resolving = serviceResolver->resolve(endpoint, [weak, current](auto resolved, std::error_code ec) {
                    auto core = weak.lock();
                    if (!core) return;
                    core->queue->post([core, current, resolved = std::move(resolved), ec] {
                        if (core->phase != Phase::connecting || core->attempt != current) return;
                        if (ec || !resolved || !resolved->address()) {
                            core->connectFailed(ec ? ec : make_error_code(TransportError::unresolvedService));
                            return;
                        }
                        auto address = *resolved->address();
                        core->resolveHost(address.first, address.second, current);
                    });
                });
            } else {
                connectFailed(make_error_code(TransportError::unresolvedService));
            }
        } else {
            socket.async_connect(typename Protocol::endpoint(endpoint.path()),
                                 onQueue([self = this->shared_from_this(), current](const std::error_code& ec) {
                                     self->connected(ec, current);
                                 }));
        }
    }

    void resolveHost(const std::string& host, std::uint16_t port, std::uint64_t current) requires isTCP<Protocol> {
        if (!resolver) resolver.emplace(WorkerPool::shared().context());
        resolver->async_resolve(
            host, std::to_string(port), asio::ip::resolver_base::numeric_service,
            onQueue([self = this->shared_from_this(), current](const std::error_code& ec, auto results) {
                if (self->phase != Phase::connecting || self->attempt != current) return;
                if (ec) {
                    self->connectFailed(ec);
                    return;
                }
                asio::async_connect(self->socket, results,
                                    self->onQueue([self, current](const std::error_code& ec, const auto&) {
                                        self->connected(ec, current);
                                    }));
            }));
    }

    void stopResolving() {
        resolving.cancel();
        if constexpr (isTCP<Protocol>) {
            if (resolver) resolver->cancel();
        }
    }

    void connected(const std::error_code& ec, std::uint64_t current) {
        if (phase != Phase::connecting || attempt != current) return;
        if (ec) {
            connectFailed(ec);
            return;
        }
        configureAndVerify();
    }

    void configureAndVerify() {
        if constexpr (isTCP<Protocol>) {
            parameters.applyTo(socket);
            std::error_code ec;
            auto local = socket.local_endpoint(ec);
            std::optional<NetworkInterface> interface;
            if (!ec) interface = NetworkInterface::forLocalAddress(local.address().to_string());
            localInterface >> interface;
            if (outgoing && interface && !parameters.allows(*interface)) {
                connectFailed(make_error_code(TransportError::noSuitableInterface));
                return;
            }
        }
        cancelTimer();
        std::error_code ignored;
        socket.non_blocking(true, ignored);
        if (parameters.sendBufferSize > 0)
            socket.set_option(asio::socket_base::send_buffer_size(parameters.sendBufferSize), ignored);
        phase = Phase::ready;
        publish(State::ready());
        if (phase != Phase::ready) return;  // a state observer cancelled the link
        readMore();
        writeMore();
    }

    // An outgoing link waits and tries again, as long as nobody cancels it.
    void connectFailed(const std::error_code& ec) {
        cancelTimer();
        stopResolving();
        std::error_code ignored;
        socket.close(ignored);
        phase = Phase::waiting;
        publish(State::waiting(ec));
        if (phase != Phase::waiting) return;
        if (hasFinalQueued()) {
            closeNow(asio::error::operation_aborted);
            publish(State::cancelled());
            return;
        }
        std::uint64_t current = attempt;
        armTimer(retryInterval, [current](Core& core) {
            if (core.phase == Phase::waiting && core.attempt == current) core.connect();
        });
    }

    // --- Receiving ------------------------------------------------------

    // Waits for bytes with an asynchronous read; once some arrive, whatever
    // else the kernel holds is read at once without waiting (the socket is
    // non-blocking), so a burst costs one hop onto the queue, not one per read.
    void readMore() {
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

    void received(std::error_code ec, std::size_t count) {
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
            if (ec || drained >= maximumDrainBytes) break;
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
    bool deliverFrames(Owner& o) {
        FrameReader::Frame frame;
        FrameReader::Status status;
        while ((status = reader.next(frame)) == FrameReader::Status::frame) {
            o.handleFrame(kindOf(frame.type), frame.body);
            frame.body = ByteBuffer();  // lets the reader reuse its buffer
            if (phase == Phase::closed) return false;
        }
        if (status == FrameReader::Status::tooLarge) {
            fail(make_error_code(TransportError::frameTooLarge));
            return false;
        }
        return true;
    }

    // --- Sending --------------------------------------------------------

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

    void enqueueInOrder(Outgoing outgoing) {
        if (queued.load() == 0) {
            enqueue(std::move(outgoing));
            return;
        }
        throughSendQueue([outgoing = std::move(outgoing)](Core& core) mutable { core.enqueue(std::move(outgoing)); });
    }

    void enqueue(Outgoing outgoing) {
        {
            std::lock_guard lock(outboxMutex);
            outbox.push_back(std::move(outgoing));
            if (kickScheduled) return;
            kickScheduled = true;
        }
        queue->post([self = this->shared_from_this()] {
            {
                std::lock_guard lock(self->outboxMutex);
                self->kickScheduled = false;
            }
            self->writeMore();
        });
    }

    bool hasFinalQueued() {
        std::lock_guard lock(outboxMutex);
        for (const auto& o : outbox)
            if (o.final) return true;
        return false;
    }

    static void complete(Outgoing& o, const std::error_code& ec) {
        if (o.final || o.awaitsResponse || !o.completion) return;
        if (ec)
            o.completion(NetworkError::nwError(ec));
        else
            o.completion(std::nullopt);
    }

    void failOutbox(const std::error_code& ec) {
        std::deque<Outgoing> dropped;
        {
            std::lock_guard lock(outboxMutex);
            dropped.swap(outbox);
        }
        for (auto& o : dropped) complete(o, ec);
    }

    void writeMore() {
        if (writing) return;
        switch (phase) {
            case Phase::closed: failOutbox(asio::error::operation_aborted); return;
            case Phase::halfClosed: failOutbox(asio::error::shut_down); return;
            case Phase::ready: break;
            default:
                // Sends wait for the link to come up; a cancel does not.
                if (hasFinalQueued()) {
                    closeNow(asio::error::operation_aborted);
                    publish(State::cancelled());
                }
                return;
        }
        for (;;) {
            if (nextBuffer == buffers.size()) {
                finishBatch({});
                if (!loadBatch()) return;
            }
            std::error_code ec;
            std::size_t n = socket.write_some(pendingBuffers(), ec);
            if (ec == asio::error::would_block || ec == asio::error::try_again) {
                // The kernel is full: wait until it takes more.
                writing = true;
                socket.async_write_some(
                    pendingBuffers(), onQueue([self = this->shared_from_this()](
                                                  const std::error_code& ec, std::size_t n) { self->written(ec, n); }));
                return;
            }
            if (ec) {
                finishBatch(ec);
                continue;
            }
            consume(n);
        }
    }

    void written(const std::error_code& ec, std::size_t n) {
        writing = false;
        if (ec)
            finishBatch(ec);
        else
            consume(n);
        writeMore();
    }

    // The next frames from the outbox into `buffers`; false when there are
    // none, or when the cancel marker came first (the link then half-closes).
    bool loadBatch() {
        bool finalReached = false;
        {
            std::lock_guard lock(outboxMutex);
            std::size_t bytes = 0;
            while (!outbox.empty() && inFlight.size() < maximumBatchFrames && bytes < maximumBatchBytes) {
                if (outbox.front().final) {
                    finalReached = inFlight.empty();
                    break;
                }
                bytes += outbox.front().body.size();
                inFlight.push_back(std::move(outbox.front()));
                outbox.pop_front();
            }
            if (finalReached) outbox.pop_front();
        }
        if (finalReached) {
            halfClose();
            return false;
        }
        if (inFlight.empty()) return false;
        buffers.clear();
        nextBuffer = 0;
        for (const auto& o : inFlight) {
            buffers.emplace_back(o.header.data(), o.header.size());
            if (!o.body.empty()) buffers.emplace_back(o.body.data(), o.body.size());
        }
        return true;
    }

    // At most as many buffers as one writev takes.
    std::span<const asio::const_buffer> pendingBuffers() const {
        return {buffers.data() + nextBuffer, std::min<std::size_t>(buffers.size() - nextBuffer, 64)};
    }

    void consume(std::size_t n) {
        while (n > 0 && nextBuffer < buffers.size()) {
            auto& b = buffers[nextBuffer];
            if (n < b.size()) {
                b += n;
                return;
            }
            n -= b.size();
            ++nextBuffer;
        }
    }

    // Completes the frames of the batch; after an error, nothing of it is
    // written any more.
    void finishBatch(const std::error_code& ec) {
        auto done = std::move(inFlight);
        inFlight.clear();
        buffers.clear();
        nextBuffer = 0;
        for (auto& o : done) complete(o, ec);
    }

    // --- Closing --------------------------------------------------------

    void halfClose() {
        std::error_code ignored;
        socket.shutdown(asio::socket_base::shutdown_send, ignored);
        phase = Phase::halfClosed;
        failOutbox(asio::error::shut_down);
        armTimer(closeDeadline, [](Core& core) {
            if (core.phase != Phase::halfClosed) return;
            core.closeNow(asio::error::operation_aborted);
            core.publish(State::cancelled());
        });
    }

    void closeNow(const std::error_code& reason) {
        if (phase == Phase::closed) return;
        phase = Phase::closed;
        cancelTimer();
        stopResolving();
        std::error_code ignored;
        socket.close(ignored);
        failOutbox(reason);
    }

    void fail(const std::error_code& ec) {
        if (phase == Phase::closed) return;
        publish(State::failed(ec));
        closeNow(ec);
        publish(State::cancelled());
    }
};

template <class Protocol>
StreamConnection<Protocol>::StreamConnection(Socket socket, ConnectionParameters parameters, std::string_view component)
    : remoteEndpoint_(remoteOf<Protocol>(socket)), parameters_(std::move(parameters)), outgoing_(false) {
    std::string prefix = "co.sorven." + std::string(component) + ".";
    core_ = std::make_shared<Core>(prefix + std::to_string(id()), prefix + "send." + std::to_string(id()),
                                   std::move(socket), parameters_, remoteEndpoint_, nullptr, false);
}

template <class Protocol>
StreamConnection<Protocol>::StreamConnection(NetworkEndpoint endpoint, ConnectionParameters parameters,
                                             std::string_view component, std::shared_ptr<ServiceResolver> resolver)
    : remoteEndpoint_(std::move(endpoint)), parameters_(std::move(parameters)), outgoing_(true) {
    std::string prefix = "co.sorven." + std::string(component) + ".";
    core_ = std::make_shared<Core>(prefix + std::to_string(id()), prefix + "send." + std::to_string(id()),
                                   Socket(WorkerPool::shared().context()), parameters_, remoteEndpoint_,
                                   std::move(resolver), true);
}

template <class Protocol>
StreamConnection<Protocol>::~StreamConnection() {
    // The socket and its buffers belong to the core, which pending operations
    // keep alive; closing it on its queue ends them.
    core_->queue->post([core = core_] { core->closeNow(asio::error::operation_aborted); });
}

template <class Protocol>
void StreamConnection<Protocol>::start() {
    auto self = std::static_pointer_cast<StreamConnection>(shared_from_this());
    core_->queue->post([core = core_, weak = std::weak_ptr<StreamConnection>(self)] {
        core->owner = weak;
        core->start();
    });
}

template <class Protocol>
void StreamConnection<Protocol>::cancel() {
    // Behind every send made before it, so those go out first.
    typename Core::Outgoing marker;
    marker.final = true;
    core_->enqueueInOrder(std::move(marker));
}

template <class Protocol>
void StreamConnection<Protocol>::send(SorvenMessage message, SendCompletion completion) {
    // A request's completion waits for its answer; it is kept before the
    // message is even encoded, so no answer can arrive unclaimed.
    auto requestID = expectedResponseID(message);
    if (requestID) registerRequest(*requestID, completion);
    std::weak_ptr<StreamConnection> weak = std::static_pointer_cast<StreamConnection>(shared_from_this());
    core_->throughSendQueue(
        [weak, requestID, message = std::move(message), completion = std::move(completion)](Core& core) mutable {
            SorvenMessageType type = sorvenMessageType(message);
            auto encoded = SorvenMessageCodec::encode(message);
            if (!encoded) {
                if (completion) completion(NetworkError::encoding());
                core.queue->post([weak, type, description = encoded.error().description()] {
                    if (auto owner = weak.lock()) owner->encodingDidFail(type, description);
                });
                return;
            }
            typename Core::Outgoing outgoing;
            outgoing.body = std::move(encoded).value();
            outgoing.header =
                TLVFramingProtocol::makeHeader(rawValue(type), static_cast<std::uint32_t>(outgoing.body.size()));
            outgoing.completion = std::move(completion);
            outgoing.awaitsResponse = requestID.has_value();
            core.enqueue(std::move(outgoing));
        });
}

template <class Protocol>
void StreamConnection<Protocol>::sendFrame(SorvenMessageType type, ByteBuffer body, SendCompletion completion) {
    if (body.size() > std::numeric_limits<std::uint32_t>::max()) {
        if (completion) completion(NetworkError::encoding());
        return;
    }
    typename Core::Outgoing outgoing;
    outgoing.header = TLVFramingProtocol::makeHeader(rawValue(type), static_cast<std::uint32_t>(body.size()));
    outgoing.body = std::move(body);
    outgoing.completion = std::move(completion);
    core_->enqueueInOrder(std::move(outgoing));
}

template <class Protocol>
std::optional<NetworkInterface> StreamConnection<Protocol>::localInterface() const {
    return core_->localInterface.value();
}

template <class Protocol>
DispatchQueue& StreamConnection<Protocol>::connectionQueue() const {
    return *core_->queue;
}

template <class Protocol>
DispatchQueue& StreamConnection<Protocol>::sendQueue() const {
    return core_->sends;
}

template class StreamConnection<asio::ip::tcp>;
template class StreamConnection<asio::local::stream_protocol>;

}  // namespace sorven
