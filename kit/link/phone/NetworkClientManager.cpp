#include "kit/link/phone/NetworkClientManager.h"

#include <sstream>
#include <thread>

#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/core/settings/PersistentSettings.h"
#include "kit/link/bonjour/BonjourServiceResolver.h"

namespace sorven {

namespace {

std::string currentThreadDescription() {
    if (auto* queue = DispatchQueue::current()) return "queue " + queue->label();
    std::ostringstream text;
    text << "thread " << std::this_thread::get_id();
    return text.str();
}

std::string describe(const NetworkDevice& device) {
    return "NetworkDevice(deviceID: " + device.deviceID() + ", deviceName: " + device.deviceName() + ")";
}

std::string describe(const USBDeviceListener::State& state) {
    using Kind = USBDeviceListener::State::Kind;
    switch (state.kind) {
        case Kind::waiting: return "waiting(" + state.error.message() + ")";
        case Kind::failed: return "failed(" + state.error.message() + ")";
        case Kind::setup: return "setup";
        case Kind::ready: return "ready";
        case Kind::cancelled: return "cancelled";
    }
    return "unknown";
}

}  // namespace

NetworkClientManager& NetworkClientManager::shared() {
    // Kept until the process ends, like the links it holds.
    static const auto* const manager = new std::shared_ptr<NetworkClientManager>(make(MediaLibrary::shared()));
    return **manager;
}

std::shared_ptr<NetworkClientManager> NetworkClientManager::make(std::shared_ptr<MediaLibrary> mediaLibrary) {
    return make(std::move(mediaLibrary), Options{});
}

std::shared_ptr<NetworkClientManager> NetworkClientManager::make(std::shared_ptr<MediaLibrary> mediaLibrary,
                                                                 Options options) {
    auto manager = std::make_shared<NetworkClientManager>(Passkey{}, std::move(mediaLibrary), std::move(options));
    manager->setUp();
    return manager;
}

NetworkClientManager::NetworkClientManager(Passkey, std::shared_ptr<MediaLibrary> mediaLibrary, Options options)
    : BaseNetworkManager(std::move(mediaLibrary)),
      wirelessBrowser_(options.interfaceCheck ? std::make_unique<NetworkBrowser>(options.interfaceCheck)
                                              : std::make_unique<NetworkBrowser>()),
      options_(std::move(options)) {
    std::error_code error;
    // Without the listener the phone simply never gets USB links.
    usbListener_ =
        USBDeviceListener::create(options_.usbPort.value_or(Constants::conditionalConstants().USBPort), error);
}

NetworkClientManager::~NetworkClientManager() {
    if (usbListener_) {
        usbListener_->setNewConnectionHandler(nullptr);
        usbListener_->setStateUpdateHandler(nullptr);
        usbListener_->cancel();
    }
    registrations_.removeAll();
    wirelessSubjectCancellables_.cancelAll();
    usbSubjectCancellables.cancelAll();
    cancellables.cancelAll();
}

std::weak_ptr<NetworkClientManager> NetworkClientManager::weakSelf() {
    return std::static_pointer_cast<NetworkClientManager>(shared_from_this());
}

void NetworkClientManager::setUp() {
    auto weak = weakSelf();
    if (usbListener_) {
        usbListener_->setStateUpdateHandler([weak](const USBDeviceListener::State& state) {
            if (auto self = weak.lock()) self->usbListenerStateUpdateHandler(state);
        });
        usbListener_->setNewConnectionHandler([weak](std::shared_ptr<USBDeviceConnection> connection) {
            if (auto self = weak.lock())
                self->managerQueue().async([weak, connection = std::move(connection)]() mutable {
                    if (auto self = weak.lock()) self->usbListenerNewConnectionHandler(std::move(connection));
                });
        });
    }
    managerQueue().sync([&] { observeUSBConnection(); });
    cancellables.insert(receivedMessage_.publisher()
                            .compactMap([](const std::optional<SorvenMessage>& message) -> std::optional<bool> {
                                if (!message) return std::nullopt;
                                auto* settings = std::get_if<GeneralSettings>(&*message);
                                if (!settings) return std::nullopt;
                                return settings->usePeerToPeer;
                            })
                            .sink([weak](bool usePeerToPeer) {
                                if (auto self = weak.lock()) self->peerToPeerChanged(usePeerToPeer);
                            }));
}

// --- Links ---------------------------------------------------------------

ConnectionParameters NetworkClientManager::outgoingParameters() const {
    auto parameters = ConnectionParameters::sorvenTCP(PersistentSettings::usePeerToPeer());
    parameters.requiredInterfaceType = TCPNetworkConnection::outgoingParameters().requiredInterfaceType;
    return parameters;
}

std::shared_ptr<ServiceResolver> NetworkClientManager::resolver() {
    if (!options_.resolver) options_.resolver = std::make_shared<BonjourServiceResolver>();
    return options_.resolver;
}

void NetworkClientManager::connect(const NetworkEndpoint& endpoint) {
    managerQueue().async([weak = weakSelf(), endpoint] {
        auto self = weak.lock();
        if (!self) return;
        self->endSendingSide();
        auto resolver = endpoint.isResolved() ? nullptr : self->resolver();
        auto link = std::make_shared<TCPNetworkConnection>(endpoint, self->outgoingParameters(), resolver);
        link->start();
        self->registerConnection(link);
        self->setTcpConnection(std::move(link));
    });
}

void NetworkClientManager::connect(const std::string& serviceName) {
    managerQueue().async([weak = weakSelf(), serviceName] {
        auto self = weak.lock();
        if (!self) return;
        self->endSendingSide();
        const auto& serviceType = Constants::conditionalConstants().BonjourTCPServiceType;
        auto endpoint = NetworkEndpoint::service(serviceName, serviceType, "local");
        auto link = std::make_shared<TCPNetworkConnection>(endpoint, self->outgoingParameters(), self->resolver());
        Log::debug(">>>> Connecting to " + serviceType);
        link->start();
        self->registerConnection(link);
        self->setTcpConnection(std::move(link));
    });
}

void NetworkClientManager::setTcpConnection(std::shared_ptr<TCPNetworkConnection> link) {
    if (tcpConnection_ && tcpConnection_ != link) registrations_.remove(tcpConnection_->id());
    tcpConnection_ = std::move(link);
    Log::debug(">>> tcpConnection updated from thread: " + currentThreadDescription());
    observeTCPConnection();
}

void NetworkClientManager::endSendingSide() {
    // A stream link's cancel closes only its sending direction once what was
    // sent before has gone out; the link stays until it is replaced.
    if (tcpConnection_) tcpConnection_->cancel();
}

void NetworkClientManager::registerConnection(const std::shared_ptr<NetworkConnection>& link) {
    if (!networkDevice_) return;
    auto device = networkDevice_;
    std::weak_ptr<NetworkConnection> weakLink = link;
    std::weak_ptr<NetworkClientManager> weak = weakSelf();
    const auto id = link->id();
    registrations_.set(id, link->statePublisher()
                               .filter([](const std::optional<NetworkConnectionState>& state) {
                                   return state && state->kind() == NetworkConnectionState::Kind::ready;
                               })
                               .first()
                               .sink([weak, weakLink, device, id](const std::optional<NetworkConnectionState>&) {
                                   if (auto link = weakLink.lock()) {
                                       Log::debug("Registering " + describe(*device));
                                       link->send(device, [weakLink, device](const std::optional<NetworkError>& error) {
                                           if (!error) return;
                                           Log::error("Error registering device: " + error->description());
                                           if (auto link = weakLink.lock()) link->send(device);
                                       });
                                   }
                                   if (auto self = weak.lock()) self->registrations_.remove(id);
                               }));
}

void NetworkClientManager::updateIsConnected() {
    bool connected = tcpConnected_ || usbConnected_;
    if (connected != isConnected_.get()) isConnected_.set(connected);
}

void NetworkClientManager::observeTCPConnection() {
    wirelessSubjectCancellables_.cancelAll();
    // Until the new link says otherwise, the network side counts as down.
    tcpConnected_ = false;
    if (!tcpConnection_) return;
    auto weak = weakSelf();
    wirelessSubjectCancellables_.insert(tcpConnection_->isConnectedPublisher()
                                            .removeDuplicates()
                                            .receiveOn(managerQueue())
                                            .sink([weak](bool connected) {
                                                if (auto self = weak.lock()) {
                                                    self->tcpConnected_ = connected;
                                                    self->updateIsConnected();
                                                }
                                            }));
    wirelessSubjectCancellables_.insert(tcpConnection_->receivedMessagePublisher()
                                            .compactMap([](const std::optional<SorvenMessage>& m) { return m; })
                                            .receiveOn(managerQueue())
                                            .sink([weak](const SorvenMessage& message) {
                                                if (auto self = weak.lock())
                                                    self->handleMessage(message, ConnectionInterface::wifi);
                                            }));
}

void NetworkClientManager::observeUSBConnection() {
    usbSubjectCancellables.cancelAll();
    usbConnected_ = false;
    if (!usbConnection_) return;
    auto weak = weakSelf();
    usbSubjectCancellables.insert(usbConnection_->isConnectedPublisher()
                                      .removeDuplicates()
                                      .receiveOn(managerQueue())
                                      .sink([weak](bool connected) {
                                          if (auto self = weak.lock()) {
                                              self->usbConnected_ = connected;
                                              self->updateIsConnected();
                                          }
                                      }));
    usbSubjectCancellables.insert(usbConnection_->receivedMessagePublisher()
                                      .compactMap([](const std::optional<SorvenMessage>& m) { return m; })
                                      .receiveOn(managerQueue())
                                      .sink([weak](const SorvenMessage& message) {
                                          auto self = weak.lock();
                                          if (!self) return;
                                          if (!self->tcpConnected_)
                                              if (auto* settings = std::get_if<GeneralSettings>(&message);
                                                  settings && settings->localEndpointName)
                                                  self->connect(*settings->localEndpointName);
                                          self->handleMessage(message, ConnectionInterface::usb);
                                      }));
}

// --- USB listener ----------------------------------------------------------

void NetworkClientManager::usbListenerStateUpdateHandler(const USBDeviceListener::State& state) {
    Log::debug("USBDeviceListener state: " + describe(state));
    if (state.kind == USBDeviceListener::State::Kind::failed)
        Log::error("USBListener failed with error: " + state.error.message());
}

void NetworkClientManager::usbListenerNewConnectionHandler(std::shared_ptr<USBDeviceConnection> connection) {
    if (!connection) return;
    if (usbConnectionKilled_) {
        pendingUSBConnection_ = std::move(connection);
        return;
    }
    Log::debug("USBDeviceListener new connection: USBDeviceConnection(accepted)");
    if (usbConnection_) {
        registrations_.remove(usbConnection_->id());
        if (auto& tunnel = usbConnection_->usbDeviceConnection()) tunnel->cancel();
    }
    usbConnection_ = USBNetworkConnection::make(connection);
    observeUSBConnection();
    registerConnection(usbConnection_);
    connection->start(usbConnection_->connectionQueue());
}

// --- Operations ------------------------------------------------------------

void NetworkClientManager::registerDevice(std::shared_ptr<NetworkDevice> device) {
    managerQueue().sync([&] { networkDevice_ = std::move(device); });
}

void NetworkClientManager::disconnectWiFi() {
    managerQueue().sync([&] { endSendingSide(); });
}

void NetworkClientManager::disconnectAll() {
    managerQueue().sync([&] {
        usbConnectionKilled_ = true;
        endSendingSide();
        if (usbConnection_)
            if (auto& tunnel = usbConnection_->usbDeviceConnection()) tunnel->cancel();
    });
}

void NetworkClientManager::reconnectUSBIfAvailableAndPreviouslyKilled() {
    managerQueue().sync([&] {
        if (!usbConnectionKilled_) return;
        usbConnectionKilled_ = false;
        if (auto pending = std::exchange(pendingUSBConnection_, nullptr))
            usbListenerNewConnectionHandler(std::move(pending));
    });
}

void NetworkClientManager::send(SorvenMessage message, NetworkConnection::SendCompletion completion) {
    managerQueue().async(
        [weak = weakSelf(), message = std::move(message), completion = std::move(completion)]() mutable {
            if (auto self = weak.lock()) self->sendNow(std::move(message), std::move(completion));
        });
}

void NetworkClientManager::sendNow(SorvenMessage message, NetworkConnection::SendCompletion completion) {
    if (usbConnection_ && usbConnected_) {
        usbConnection_->send(std::move(message), std::move(completion));
    } else if (tcpConnection_ && tcpConnected_) {
        tcpConnection_->send(std::move(message), std::move(completion));
    } else if (completion) {
        completion(NetworkError::noConnection());
    }
}

// --- Messages --------------------------------------------------------------

void NetworkClientManager::handleMessage(const SorvenMessage& message, ConnectionInterface interface) {
    if (connectionType_.get() != interface) connectionType_.set(interface);
    if (std::holds_alternative<RequestNetworkDevice>(message) && networkDevice_) sendNow(networkDevice_, nullptr);
    receivedMessage_.set(message);
}

void NetworkClientManager::peerToPeerChanged(bool usePeerToPeer) {
    PersistentSettings::setUsePeerToPeer(usePeerToPeer);
    endSendingSide();
    wirelessBrowser_->startBrowsing();
}

std::shared_ptr<TCPNetworkConnection> NetworkClientManager::tcpConnection() const {
    return managerQueue().syncValue<std::shared_ptr<TCPNetworkConnection>>([this] { return tcpConnection_; });
}

std::shared_ptr<USBNetworkConnection> NetworkClientManager::usbConnection() const {
    return managerQueue().syncValue<std::shared_ptr<USBNetworkConnection>>([this] { return usbConnection_; });
}

std::shared_ptr<USBDeviceConnection> NetworkClientManager::pendingUSBConnection() const {
    return managerQueue().syncValue<std::shared_ptr<USBDeviceConnection>>([this] { return pendingUSBConnection_; });
}

}  // namespace sorven
