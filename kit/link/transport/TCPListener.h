// Accepts TCP connections for the phone link: a socket bound to the
// parameters' local endpoint (any address and a port the system picks when
// none is given), with every event on the owner's queue. Accepted sockets
// are handed over as they are, not started; the owner wraps them in links.
// Events go out on two streams (accepted sockets, states); the handler
// setters are kept for owners that name them and are thin sinks on those
// streams.
#pragma once

#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

#include "kit/link/transport/ConnectionParameters.h"
#include "kit/link/transport/ListenerState.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class TCPListener {
public:
    // An accepted socket, shared so a stream can carry it; the subscriber
    // that keeps it moves it out. One nobody takes is closed.
    using AcceptedSocket = std::shared_ptr<asio::ip::tcp::socket>;
    using NewConnectionHandler = std::function<void(asio::ip::tcp::socket socket)>;
    using StateHandler = std::function<void(const ListenerState& state)>;

    // Binds and listens at once; `error` tells whether that worked. Nothing
    // is accepted before `start`.
    TCPListener(const ConnectionParameters& parameters, std::shared_ptr<DispatchQueue> queue, std::error_code& error);
    // Stops accepting; a state handler hears `cancelled` unless it was already.
    ~TCPListener();
    TCPListener(const TCPListener&) = delete;
    TCPListener& operator=(const TCPListener&) = delete;

    // Both deliver on the queue. Subscribe before `start` to hear every event.
    AnyPublisher<AcceptedSocket> newConnectionPublisher() const;
    AnyPublisher<ListenerState> statePublisher() const;

    // Replace the previous handler of their kind (none: drop it); safe from
    // any thread, the handler is called on the queue. A handler set lives as
    // long as the listener's work, so it hears the `cancelled` that follows
    // the listener's end.
    void setNewConnectionHandler(NewConnectionHandler handler);
    void setStateUpdateHandler(StateHandler handler);

    // Reports `ready` and accepts until cancelled or failed.
    void start();
    void cancel();

    // The port the listener is bound to.
    std::uint16_t port() const { return port_; }

    // A handler of sockets as a sink of the stream: the socket is moved out
    // to it, unless an earlier sink took it already. Empty for none.
    template <class Handler>
    static std::function<void(const AcceptedSocket&)> takingSocket(Handler handler) {
        if (!handler) return nullptr;
        return [handler = std::move(handler)](const AcceptedSocket& socket) {
            if (socket && socket->is_open()) handler(std::move(*socket));
        };
    }

private:
    struct Core;
    std::shared_ptr<Core> core_;
    std::uint16_t port_ = 0;
};

}  // namespace sorven
