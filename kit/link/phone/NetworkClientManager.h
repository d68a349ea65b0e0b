// The phone's end of the link to the application. It keeps at most one
// network link (TCP, to a service found through Bonjour or a given address)
// and one USB link (accepted from the USB tunnel), and it
//   - registers the phone's identity on every new link once it is ready,
//   - sends over USB when that link is connected, else over the network,
//   - merges the two links' connected flags into one,
//   - republishes every received message with the interface it came over,
//   - follows the application's GeneralSettings: it switches peer-to-peer
//     use, and joins the application over the network when the USB link
//     names its service.
//
// All of its state lives on its manager queue ("co.sorven.NetworkManager")
// and debug builds check it there; the operations are posted there in call
// order (so a later send or read sees an earlier one done) and never wait,
// except start-up and the getters of the current links, which read the queue's
// state; the published values change there. Subscribers that touch a user interface hop away themselves. Work it
// queues for itself dies with it. Make instances with `make`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "kit/core/ConnectionInterface.h"
#include "kit/link/bonjour/NetworkBrowser.h"
#include "kit/link/transport/ServiceResolver.h"
#include "kit/link/transport/TCPNetworkConnection.h"
#include "kit/link/usbmux/USBDeviceConnection.h"
#include "kit/link/usbmux/USBDeviceListener.h"
#include "kit/link/usbmux/USBNetworkConnection.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/TaskSafety.h"

namespace sorven {

class NetworkClientManager final {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    struct Options {
        // The port the USB listener binds on loopback; nothing: the `USBPort`
        // build constant, 0: a free port.
        std::optional<std::uint16_t> usbPort;
        // Which interfaces a discovered service may be reached over; empty:
        // wireless ones only, as on a phone.
        NetworkBrowser::InterfaceCheck interfaceCheck;
        // Finds services joined by name; null: Bonjour, made on first use.
        std::shared_ptr<ServiceResolver> resolver;
    };

    // Every link it makes or accepts draws on `bodyBudget` for bodies still
    // arriving; the budget outlives the manager and its links.
    static std::shared_ptr<NetworkClientManager> make(UnfinishedBodyBudget& bodyBudget);
    static std::shared_ptr<NetworkClientManager> make(UnfinishedBodyBudget& bodyBudget, Options options);
    NetworkClientManager(Passkey, UnfinishedBodyBudget& bodyBudget, Options options);
    ~NetworkClientManager();
    NetworkClientManager(const NetworkClientManager&) = delete;
    NetworkClientManager& operator=(const NetworkClientManager&) = delete;

    DispatchQueue& managerQueue() const { return *managerQueue_; }

    // True while the USB link or the network link is connected.
    bool isConnected() const { return isConnected_.get(); }
    AnyPublisher<bool> isConnectedPublisher() const { return isConnected_.publisher(); }
    // The interface the latest message came over.
    ConnectionInterface connectionType() const { return connectionType_.get(); }
    AnyPublisher<ConnectionInterface> connectionTypePublisher() const { return connectionType_.publisher(); }
    // Each message received over either link, on the manager's queue; nothing is kept.
    AnyPublisher<std::optional<SorvenMessage>> receivedMessagePublisher() const { return receivedMessage_.publisher(); }

    // The Bonjour browser; its owner starts it and picks a service.
    NetworkBrowser& wirelessBrowser() const { return *wirelessBrowser_; }
    // The USB listener (nothing when its port could not be bound); its owner
    // starts it on a queue of its choice.
    const std::shared_ptr<USBDeviceListener>& usbListener() const { return usbListener_; }

    // Opens a new network link, ending the sending side of the current one.
    // Asynchronous, on the manager queue.
    void connect(const NetworkEndpoint& endpoint);
    // The same, to the Bonjour service of this name and the build constants'
    // service type.
    void connect(const std::string& serviceName);

    // The identity every later link registers with and device requests are
    // answered with. Asynchronous, in call order.
    void registerDevice(std::shared_ptr<NetworkDevice> device);
    // Ends the sending side of the network link. Asynchronous, in call order.
    void disconnectWiFi();
    // Cancels the USB tunnel, parks later USB connections, and ends the
    // sending side of the network link. Asynchronous, in call order.
    void disconnectAll();
    // Undoes `disconnectAll` for USB and takes up the parked connection, if
    // any. Asynchronous, in call order.
    void reconnectUSBIfAvailableAndPreviouslyKilled();

    // Sends over USB when connected, else over the network link when
    // connected, else `completion` gets noConnection. Asynchronous.
    void send(SorvenMessage message, NetworkConnection::SendCompletion completion = nullptr);
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, SorvenMessage> && std::is_constructible_v<SorvenMessage, T>) void send(
        T message, NetworkConnection::SendCompletion completion = nullptr) {
        send(SorvenMessage(std::move(message)), std::move(completion));
    }

    // The current links and the parked USB connection, read on the manager
    // queue (for status output and tests).
    std::shared_ptr<TCPNetworkConnection> tcpConnection() const;
    std::shared_ptr<USBNetworkConnection> usbConnection() const;
    std::shared_ptr<USBDeviceConnection> pendingUSBConnection() const;

private:
    void setUp();
    void usbListenerStateUpdateHandler(const USBDeviceListener::State& state);
    void usbListenerNewConnectionHandler(std::shared_ptr<USBDeviceConnection> connection);
    void registerConnection(const std::shared_ptr<NetworkConnection>& link);
    void handleMessage(const SorvenMessage& message, ConnectionInterface interface);
    void observeUSBConnection();
    void observeTCPConnection();
    void setTcpConnection(std::shared_ptr<TCPNetworkConnection> link);
    void endSendingSide();
    void sendNow(SorvenMessage message, NetworkConnection::SendCompletion completion);
    void peerToPeerChanged(bool usePeerToPeer);
    void updateIsConnected();
    ConnectionParameters outgoingParameters() const;
    std::shared_ptr<ServiceResolver> resolver();

    // Declared first so it goes last: deliveries queued by the subscriptions
    // below may still point at it while they are being cancelled.
    const std::unique_ptr<DispatchQueue> managerQueue_;
    UnfinishedBodyBudget& bodyBudget_;
    Published<bool> isConnected_{false};
    Published<ConnectionInterface> connectionType_{ConnectionInterface::wifi};
    FrameStream<std::optional<SorvenMessage>> receivedMessage_;
    const std::unique_ptr<NetworkBrowser> wirelessBrowser_;
    std::shared_ptr<USBDeviceListener> usbListener_;
    // Subscriptions that live as long as the manager, to the current USB
    // link and to the current network link.
    CancellableSet cancellables_;
    CancellableSet usbSubjectCancellables_;
    CancellableSet wirelessSubjectCancellables_;
    // Pending registrations by link id: each ends at the link's first ready.
    CancellableTable<std::int64_t> registrations_;

    // Manager queue only.
    Options options_;
    bool usbConnectionKilled_ = false;
    std::shared_ptr<USBDeviceConnection> pendingUSBConnection_;
    std::shared_ptr<NetworkDevice> networkDevice_;
    std::shared_ptr<TCPNetworkConnection> tcpConnection_;
    std::shared_ptr<USBNetworkConnection> usbConnection_;
    // Each link's connected flag as delivered here. A link announces a new
    // value before it stores it, so asking the link itself could give the
    // old one; these agree with `isConnected` and with what `send` picks.
    bool tcpConnected_ = false;
    bool usbConnected_ = false;
    // Whether network links may use peer-to-peer interfaces, as the
    // application's latest settings say; off until it says otherwise.
    bool usePeerToPeer_ = false;

    ScopedTaskSafety safety_;  // last: goes first
};

}  // namespace sorven
