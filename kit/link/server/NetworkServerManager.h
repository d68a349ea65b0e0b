// The application's single owner of every link: the camera socket listener
// for the virtual camera plug-ins, the Bonjour-advertised TCP listener for
// phones on the local network, the browser of phones attached over USB with
// a one-second timer that opens a USB link to each attached phone lacking
// one, and the connection group that registers phone links. It republishes
// what the group learns, sends to one phone over its best link (USB before
// TCP) and broadcasts program frames to the camera plug-ins.
//
// Republishing happens synchronously on the phone link's queue; `send` and
// `broadcast` may be called from any thread and never wait.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "kit/core/Atomic.h"
#include "kit/link/bonjour/NetworkListener.h"
#include "kit/link/camera/UnixSocketListener.h"
#include "kit/link/server/ConnectionGroup.h"
#include "kit/link/server/IdentifiableNetworkMessage.h"
#include "kit/link/transport/NetworkEndpoint.h"
#include "kit/link/usbmux/USBDeviceBrowser.h"
#include "kit/link/usbmux/USBNetworkConnection.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/Timer.h"

namespace sorven {

class SorvenNotificationCenter;

class NetworkServerManager final {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    struct Options {
        // Where the phone listener binds; nothing: every address, on a port
        // the system picks (phones find it through Bonjour).
        std::optional<NetworkEndpoint> wirelessLocalEndpoint;
        // The camera socket; empty: the per-user path of the build constants.
        std::string dalSocketPath;
        ConnectionGroup::Limits limits;
    };

    static constexpr Duration wiredConnectionAttemptInterval = std::chrono::seconds(1);
    // What a phone link may leave unread before it is dropped: the
    // application sends a phone settings and answers, never bulk data.
    static constexpr std::size_t phoneLinkBacklogBytes = std::size_t{4} << 20;

    // A manager of its own (the engine's, or a test's); the USB timer ticks
    // from now on. Build constants must be configured first.
    // `timerExecutor`: where the USB timer ticks (the main loop, or a
    // test's); `notificationCenter`: whose `DALChanges` observers the camera
    // socket tells; `bodyBudget`: what every link it makes draws on for
    // bodies still arriving (the process's, or a test's). All outlive the
    // manager and its links.
    static std::shared_ptr<NetworkServerManager> make(Executor& timerExecutor,
                                                      SorvenNotificationCenter& notificationCenter,
                                                      UnfinishedBodyBudget& bodyBudget, Options options);

    NetworkServerManager(Passkey, Executor& timerExecutor, SorvenNotificationCenter& notificationCenter,
                         UnfinishedBodyBudget& bodyBudget, Options options);
    ~NetworkServerManager();
    NetworkServerManager(const NetworkServerManager&) = delete;
    NetworkServerManager& operator=(const NetworkServerManager&) = delete;

    // Opens the camera socket, removing a stale socket of ours first. A
    // socket another instance serves is left to it: listening then fails
    // (`dalListener().state()` says why) and this process should end.
    void startListeningForDALClients();
    // Closes the camera socket and removes its file; for an orderly exit.
    void stopListeningForDALClients();
    // Starts, or restarts with fresh parameters, the Bonjour TCP listener.
    void startListeningForWirelessConnections();
    // Starts following the phones attached over USB (once).
    void startBrowsingForWiredConnections();

    // Sends to the phone with this device id: over its USB link when it has
    // one, else over its TCP link, else `completion` gets noConnection.
    void send(SorvenMessage message, const NetworkDevice& networkDevice,
              NetworkConnection::SendCompletion completion = nullptr);
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, SorvenMessage> && std::is_constructible_v<SorvenMessage, T>) void send(
        T message, const NetworkDevice& networkDevice, NetworkConnection::SendCompletion completion = nullptr) {
        send(SorvenMessage(std::move(message)), networkDevice, std::move(completion));
    }

    // Hands a frame to the camera plug-ins that run; other kinds are dropped.
    template <class T>
    void broadcast(const T& message) {
        dalListener_->broadcast(message);
    }

    // The device id of the phone that registered last; never cleared.
    std::optional<std::string> deviceConnected() const { return deviceConnected_.get(); }
    AnyPublisher<std::optional<std::string>> deviceConnectedPublisher() const { return deviceConnected_.publisher(); }
    // Every message of any registered phone, as it arrives: the group's own
    // stream, passed on rather than stored again.
    AnyPublisher<std::optional<IdentifiableNetworkMessage>> receivedMessagePublisher() const {
        return connectionGroup_->receivedMessagePublisher();
    }

    ConnectionGroup& connectionGroup() const { return *connectionGroup_; }
    UnixSocketListener& dalListener() const { return *dalListener_; }
    // The Bonjour listener: its service name and port.
    const NetworkListener& wirelessListener() const { return *wirelessListener_; }
    const USBDeviceBrowser& wiredBrowser() const { return *wiredBrowser_; }

    // Where the camera socket is (or will be) opened.
    std::string dalSocketPath() const;

private:
    void setUp();
    void attemptWiredConnections();
    void watchReadiness(const std::shared_ptr<USBNetworkConnection>& link);
    void usbLinkBecameReady(USBNetworkConnection& link);

    Executor& timerExecutor_;
    UnfinishedBodyBudget& bodyBudget_;
    const Options options_;
    const std::shared_ptr<UnixSocketListener> dalListener_;
    const std::unique_ptr<NetworkListener> wirelessListener_;
    const std::shared_ptr<USBDeviceBrowser> wiredBrowser_;
    std::shared_ptr<DispatchQueue> wiredBrowserQueue_;
    // The parameters of the current phone listener, given to the links it accepts.
    Atomic<ConnectionParameters> wirelessParameters_;
    bool wiredBrowsingStarted_ = false;
    Mutex startMutex_;
    Timer wiredConnectionAttemptTimer_;
    Published<std::optional<std::string>> deviceConnected_{std::nullopt};
    const std::shared_ptr<ConnectionGroup> connectionGroup_;
    // One per USB link, released once the link ends.
    CancellableTable<std::int64_t> usbReadiness_;
    CancellableSet cancellables_;
    ScopedTaskSafety safety_;  // last: goes first
};

}  // namespace sorven
