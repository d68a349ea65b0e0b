// Accepts TCP connections for the phone link: a socket bound to the
// parameters' local endpoint (any address and a port the system picks when
// none is given), with every callback on the owner's queue. Accepted sockets
// are handed over as they are, not started; the owner wraps them in links.
#pragma once

#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

#include "kit/link/transport/ConnectionParameters.h"
#include "kit/link/transport/ListenerState.h"
#include "kit/platform/DispatchQueue.h"

namespace sorven {

class TCPListener {
public:
    using NewConnectionHandler = std::function<void(asio::ip::tcp::socket socket)>;
    using StateHandler = std::function<void(const ListenerState& state)>;

    // Binds and listens at once; `error` tells whether that worked. Nothing
    // is accepted before `start`.
    TCPListener(const ConnectionParameters& parameters, std::shared_ptr<DispatchQueue> queue, std::error_code& error);
    // Stops accepting; a state handler hears `cancelled` unless it was already.
    ~TCPListener();
    TCPListener(const TCPListener&) = delete;
    TCPListener& operator=(const TCPListener&) = delete;

    // Set before `start`; both are called on the queue.
    void setNewConnectionHandler(NewConnectionHandler handler);
    void setStateUpdateHandler(StateHandler handler);

    // Reports `ready` and accepts until cancelled or failed.
    void start();
    void cancel();

    // The port the listener is bound to.
    std::uint16_t port() const { return port_; }

private:
    struct Core;
    std::shared_ptr<Core> core_;
    std::uint16_t port_ = 0;
};

}  // namespace sorven
