// The phone side's search for the application on the local network: browses
// the Bonjour service type of the build constants and keeps the services
// found, resolved to an address, that are reachable over an acceptable
// interface (Wi-Fi unless the owner injects another check, as tests on
// loopback do). Losing the daemon starts the browse over; any other failure
// stops it until the owner starts it again.
//
// All changes happen on the "co.sorven.NetworkBrowser" queue; subscribers
// that touch the user interface hop to the main loop. Only the destructor
// waits for the queue, so no Avahi callback outlives the browser.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/link/transport/NetworkEndpoint.h"
#include "kit/link/transport/NetworkInterface.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/reactive/Reactive.h"

namespace sorven {

class NetworkBrowser {
public:
    struct Result {
        // The service, resolved to where it can be reached over an
        // acceptable interface, and scoped to that interface.
        NetworkEndpoint endpoint;
        // Every interface it was seen on.
        std::vector<NetworkInterface> interfaces;
        std::string description() const;
        bool operator==(const Result&) const = default;
    };
    using InterfaceCheck = std::function<bool(const NetworkInterface&)>;

    explicit NetworkBrowser(InterfaceCheck isAcceptable = [](const NetworkInterface& i) { return i.isWireless(); });
    ~NetworkBrowser();
    NetworkBrowser(const NetworkBrowser&) = delete;
    NetworkBrowser& operator=(const NetworkBrowser&) = delete;

    // Replaces any current browse with a new one.
    void startBrowsing();

    std::vector<Result> discoveredServices() const { return discoveredServices_.get(); }
    AnyPublisher<std::vector<Result>> discoveredServicesPublisher() const { return discoveredServices_.publisher(); }

    // Each time the daemon refuses this process access, on the browser
    // queue; browsing goes on (it is tried again every
    // `permissionRetryInterval`), so the services appear once access is
    // granted.
    struct Refusal {};
    AnyPublisher<Refusal> localNetworkPermissionDeniedPublisher() const {
        return permissionDenials_.eraseToAnyPublisher();
    }
    // The owner's callback for the same, a sink on that stream; replaces the
    // previous one (none: drops it). Safe from any thread.
    void setOnLocalNetworkPermissionDenied(std::function<void()> handler);
    static constexpr Duration permissionRetryInterval = std::chrono::seconds(2);

    // How many browses have been started (restarts included).
    std::size_t browseCount() const;

    DispatchQueue& browserQueue() const { return *queue_; }

private:
    struct Core;
    std::shared_ptr<DispatchQueue> queue_;
    Published<std::vector<Result>> discoveredServices_{std::vector<Result>{}};
    PassthroughSubject<Refusal> permissionDenials_;
    // The setter's sink, under one key.
    CancellableTable<int> handler_;
    std::shared_ptr<Core> core_;
};

}  // namespace sorven
