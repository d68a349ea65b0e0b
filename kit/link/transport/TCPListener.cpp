/*
 * Accepts TCP connections one at a time and publishes each socket and each state change. The
 * constructor binds and listens on the caller's thread, while starting, cancelling and every
 * accept completion run as work on the owner's queue. The two flags in the shared core have no
 * lock, so only that work may touch them. Posted work and pending accepts hold the core by shared
 * pointer, which keeps it alive after the listener is destroyed, until the last report is out.
 */
#include "kit/link/transport/TCPListener.h"

#include <asio/bind_executor.hpp>
#include <asio/ip/v6_only.hpp>

#include "kit/link/transport/QueueExecutor.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/WorkerPool.h"
#include "kit/platform/reactive/HandlerSink.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

namespace {

// Accept errors that say "not now" rather than "never": out of descriptors or
// memory, or a peer that gave up during the handshake.
bool isTransient(const std::error_code& ec) {
    return ec == asio::error::connection_aborted || ec == std::errc::too_many_files_open ||
           ec == std::errc::too_many_files_open_in_system || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == asio::error::try_again;
}

// With descriptors exhausted, the waiting connection stays in the backlog and a new accept would
// fail again at once, so retrying without a pause would spin.
constexpr Duration transientRetryDelay = std::chrono::milliseconds(100);

}  // namespace

struct TCPListener::Core : std::enable_shared_from_this<Core> {
    explicit Core(std::shared_ptr<DispatchQueue> queue)
        : queue(std::move(queue)), acceptor(WorkerPool::shared().context()) {}

    std::shared_ptr<DispatchQueue> queue;
    asio::ip::tcp::acceptor acceptor;
    // Kept with the work rather than the listener: the last report
    // (cancelled) comes after the listener is gone.
    PassthroughSubject<AcceptedSocket> connections;
    PassthroughSubject<ListenerState> states;
    // Key 0 holds the connection handler's subscription and key 1 the state handler's, so
    // replacing one leaves the other alone.
    CancellableTable<int> handlers;
    bool started = false;
    bool finished = false;

    void report(const ListenerState& state) { states.send(state); }

    // Only one accept is outstanding, since each completion asks for the next. The bound executor
    // brings the completion from the worker pool's context to the owner's queue.
    void accept() {
        if (finished) return;
        acceptor.async_accept(asio::bind_executor(
            QueueExecutor(queue), [self = shared_from_this()](const std::error_code& ec, asio::ip::tcp::socket socket) {
                self->accepted(ec, std::move(socket));
            }));
    }

    void accepted(const std::error_code& ec, asio::ip::tcp::socket socket) {
        // A completion can already be queued when the listener finishes; its socket is then closed
        // as it goes out of scope.
        if (finished) return;
        if (ec) {
            // Closing the acceptor aborts the pending accept. That is the echo of a finish, not a
            // failure to report.
            if (ec == asio::error::operation_aborted) return;
            if (isTransient(ec)) {
                queue->postAfter(transientRetryDelay, [self = shared_from_this()] { self->accept(); });
                return;
            }
            finish(ListenerState::failed(ec));
            return;
        }
        // Unless a subscriber takes it, the socket is dropped (closed).
        connections.send(std::make_shared<asio::ip::tcp::socket>(std::move(socket)));
        accept();
    }

    // Runs its body once: after a failure subscribers hear failed, then cancelled, and the
    // destructor's later cancel adds nothing.
    void finish(const ListenerState& last) {
        if (finished) return;
        finished = true;
        std::error_code ignored;
        acceptor.close(ignored);
        report(last);
        if (last.kind() != ListenerState::Kind::cancelled) report(ListenerState::cancelled());
    }
};

TCPListener::TCPListener(const ConnectionParameters& parameters, std::shared_ptr<DispatchQueue> queue,
                         std::error_code& error)
    : core_(std::make_shared<Core>(std::move(queue))) {
    error.clear();
    asio::ip::tcp::endpoint local(asio::ip::tcp::v6(), 0);
    if (auto endpoint = parameters.requiredLocalEndpoint;
        endpoint && endpoint->kind() == NetworkEndpoint::Kind::hostPort) {
        // Only a numeric address parses here; a host name is not looked up and ends in an error.
        auto address = asio::ip::make_address(endpoint->host(), error);
        if (error) return;
        local = asio::ip::tcp::endpoint(address, *endpoint->port());
    }
    auto& acceptor = core_->acceptor;
    acceptor.open(local.protocol(), error);
    if (error && local.address().is_v6() && local.address().is_unspecified()) {
        // No IPv6 on this machine: any IPv4 address will do.
        local = asio::ip::tcp::endpoint(asio::ip::tcp::v4(), local.port());
        acceptor.open(local.protocol(), error);
    }
    if (error) return;
    // Lets the one IPv6 socket take IPv4 peers too; this has to be set before the bind.
    if (local.address().is_v6()) acceptor.set_option(asio::ip::v6_only(false), error);
    acceptor.set_option(asio::socket_base::reuse_address(true), error);
    acceptor.bind(local, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    // Read back from the socket, because a requested port 0 becomes a real number only at the
    // bind.
    if (!error) port_ = acceptor.local_endpoint(error).port();
    // A closed acceptor is how start later recognises that the setup failed.
    if (error) {
        std::error_code ignored;
        acceptor.close(ignored);
    }
}

TCPListener::~TCPListener() { cancel(); }

AnyPublisher<TCPListener::AcceptedSocket> TCPListener::newConnectionPublisher() const {
    return core_->connections.eraseToAnyPublisher();
}

AnyPublisher<ListenerState> TCPListener::statePublisher() const { return core_->states.eraseToAnyPublisher(); }

void TCPListener::setNewConnectionHandler(NewConnectionHandler handler) {
    setHandler(core_->handlers, 0, core_->connections, takingSocket(std::move(handler)));
}

void TCPListener::setStateUpdateHandler(StateHandler handler) {
    setHandler(core_->handlers, 1, core_->states, std::move(handler));
}

void TCPListener::start() {
    core_->queue->post([core = core_] {
        if (core->started || core->finished) return;
        core->started = true;
        if (!core->acceptor.is_open()) {
            core->finish(ListenerState::failed(asio::error::bad_descriptor));
            return;
        }
        core->report(ListenerState::setup());
        core->report(ListenerState::ready());
        core->accept();
    });
}

void TCPListener::cancel() {
    core_->queue->post([core = core_] { core->finish(ListenerState::cancelled()); });
}

}  // namespace sorven
