// The message link to a phone over the local network: type-length frames on
// a TCP socket with the phone link's parameters (keep-alive, no delay,
// connect time-out). The application accepts it from its listener; the phone
// side opens it to a discovered service. It remembers the process name of the
// last virtual-camera message that came over it.
#pragma once

#include <asio/ip/tcp.hpp>
#include <optional>
#include <string>

#include "kit/core/Atomic.h"
#include "kit/link/transport/StreamConnection.h"
#include "kit/platform/Cancellable.h"

namespace sorven {

class TCPNetworkConnection final : public StreamConnection<asio::ip::tcp> {
public:
    // Outgoing: to `endpoint` with the phone link's parameters, which ask for
    // a Wi-Fi route (a peer on this machine is always reachable), its large
    // bodies drawing on `bodyBudget`. A service endpoint that is not resolved
    // yet needs `resolver`.
    TCPNetworkConnection(NetworkEndpoint endpoint, UnfinishedBodyBudget& bodyBudget,
                         std::shared_ptr<ServiceResolver> resolver = nullptr);
    TCPNetworkConnection(NetworkEndpoint endpoint, ConnectionParameters parameters,
                         std::shared_ptr<ServiceResolver> resolver = nullptr);
    // Accepted: a socket the listener accepted, not started yet.
    TCPNetworkConnection(asio::ip::tcp::socket socket, ConnectionParameters parameters);
    ~TCPNetworkConnection() override;

    // Parameters of the outgoing form.
    static ConnectionParameters outgoingParameters(UnfinishedBodyBudget& bodyBudget, bool usePeerToPeer = false);

    std::optional<std::string> processName() const { return processName_.value(); }
    std::string description() const override;
    std::optional<std::string> networkPeerAddress() const override;

protected:
    void stateDidChange(const State& state) override;
    void receiveDidFail(const std::error_code& error) override;
    void encodingDidFail(SorvenMessageType type, const std::string& description) override;

private:
    TCPNetworkConnection(std::optional<std::string> interface, asio::ip::tcp::socket&& socket,
                         ConnectionParameters parameters);
    void observeDALMessages();
    std::string logPrefix() const;

    Atomic<std::optional<std::string>> processName_;
    CancellableSet cancellables_;
};

}  // namespace sorven
