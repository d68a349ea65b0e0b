// Accepts phones on the local network: a TCP listener on a port the system
// picks, advertised with Bonjour (Avahi) under the service type it is given.
// It publishes the name the service was registered under (the host name
// unless that was taken, then Avahi's alternative) and every state of the
// listeners it made. Losing the daemon starts the whole listener over;
// any other failure withdraws it until the owner starts it again.
//
// Phones can always connect by address: the listener accepts whether or not
// Avahi runs. Without a daemon (or without the bus it is reached through)
// it says so once, keeps looking for it, and advertises as soon as it
// appears.
//
// All callbacks and publications happen on the "co.sorven.NetworkListener"
// queue; subscribers that touch the user interface hop to the main loop.
// Accepted sockets go out on a stream; the handler setter the server manager
// names is a thin sink on it. Only the destructor waits for the queue, so no
// Avahi callback outlives the listener.
#pragma once

#include <asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/link/transport/ConnectionParameters.h"
#include "kit/link/transport/ListenerState.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/reactive/Reactive.h"

namespace sorven {

class NetworkListener {
public:
    // Each accepted socket, not started; one nobody takes is closed.
    using AcceptedSocket = std::shared_ptr<asio::ip::tcp::socket>;
    using NewConnectionHandler = std::function<void(asio::ip::tcp::socket socket)>;

    NetworkListener();
    ~NetworkListener();
    NetworkListener(const NetworkListener&) = delete;
    NetworkListener& operator=(const NetworkListener&) = delete;

    // Replaces any current listener with a new one and starts it.
    void startListening(std::string serviceType, ConnectionParameters parameters);

    std::optional<std::string> localEndpointName() const { return localEndpointName_.get(); }
    AnyPublisher<std::optional<std::string>> localEndpointNamePublisher() const {
        return localEndpointName_.publisher();
    }
    std::optional<ListenerState> listenerState() const { return listenerState_.get(); }
    AnyPublisher<std::optional<ListenerState>> listenerStatePublisher() const { return listenerState_.publisher(); }

    AnyPublisher<AcceptedSocket> newConnectionPublisher() const { return newConnections_.eraseToAnyPublisher(); }
    // Replaces the previous handler (none: drops it); safe from any thread.
    void setNewConnectionHandler(NewConnectionHandler handler);

    // Each failure to make a listener at all (the port taken, no address to
    // bind): nothing listens until the owner starts again.
    AnyPublisher<std::error_code> startFailurePublisher() const { return startFailures_.eraseToAnyPublisher(); }

    // How often a listener without a daemon connection tries to make one.
    static constexpr Duration daemonRetryInterval = std::chrono::seconds(2);

    // The port the current listener accepts on, once it has one.
    std::optional<std::uint16_t> port() const;

    DispatchQueue& listenerQueue() const { return *queue_; }

private:
    struct Core;
    std::shared_ptr<DispatchQueue> queue_;
    Published<std::optional<std::string>> localEndpointName_{std::nullopt};
    Published<std::optional<ListenerState>> listenerState_{std::nullopt};
    PassthroughSubject<std::error_code> startFailures_;
    PassthroughSubject<AcceptedSocket> newConnections_;
    // The setter's sink, under one key.
    CancellableTable<int> handler_;
    std::shared_ptr<Core> core_;
};

}  // namespace sorven
