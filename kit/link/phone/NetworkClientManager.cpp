/*
 * Runs the phone's network and USB links from one queue. Public operations post tasks wrapped by
 * safety_, and what the links publish is brought back to the same queue before it touches the
 * manager's flags. A new link is given its registration and its subscriptions; those keep
 * tcpConnected_ and usbConnected_ current, and the two flags decide both isConnected_ and the link
 * a send takes. Received messages meet in handleMessage, which answers identity requests and
 * republishes each message. The manager itself listens to that republished stream for settings.
 */
#include "kit/link/phone/NetworkClientManager.h"

#include <sstream>
#include <thread>

#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/link/bonjour/BonjourServiceResolver.h"
#include "kit/platform/Check.h"

namespace sorven {

namespace {

// The queue label is preferred because it names the work's context in a log. A thread id has no
// string conversion of its own, only stream output, hence the stringstream.
std::string currentThreadDescription() {
    if (auto* queue = DispatchQueue::current()) return "queue " + queue->label();
    std::ostringstream text;
    text << "thread " << std::this_thread::get_id();
    return text.str();
}

std::string describe(const NetworkDevice& device) {
    return "NetworkDevice(deviceID: " + device.deviceID() + ", deviceName: " + device.deviceName() + ")";
}

// Only waiting and failed show an error text. The switch has no default, so a compiler can warn
// when a kind is added; the return after it covers a value outside the enum.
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

std::shared_ptr<NetworkClientManager> NetworkClientManager::make(UnfinishedBodyBudget& bodyBudget) {
    return make(bodyBudget, Options{});
}

// The constructor has to be public for make_shared, but its Passkey type is private, so outside
// code comes through here and gets a manager whose handlers are already in place.
std::shared_ptr<NetworkClientManager> NetworkClientManager::make(UnfinishedBodyBudget& bodyBudget, Options options) {
    auto manager = std::make_shared<NetworkClientManager>(Passkey{}, bodyBudget, std::move(options));
    manager->setUp();
    return manager;
}

// Members are initialised in the order the class declares them: wirelessBrowser_ comes before
// options_, so interfaceCheck is read before options is moved from. Moving options_ above
// wirelessBrowser_ in the class would hand the browser an emptied check.
NetworkClientManager::NetworkClientManager(Passkey, UnfinishedBodyBudget& bodyBudget, Options options)
    : managerQueue_(std::make_unique<DispatchQueue>("co.sorven.NetworkManager")),
      bodyBudget_(bodyBudget),
      wirelessBrowser_(options.interfaceCheck ? std::make_unique<NetworkBrowser>(options.interfaceCheck)
                                              : std::make_unique<NetworkBrowser>()),
      options_(std::move(options)) {
    // The port comes from options_, as options was moved from above. value_or fills in only a
    // missing port: no value gives the USBPort constant, while an explicit 0 is passed on as 0.
    std::error_code error;
    // Without the listener the phone simply never gets USB links.
    usbListener_ = USBDeviceListener::create(options_.usbPort.value_or(Constants::conditionalConstants().USBPort),
                                             bodyBudget_, error);
}

NetworkClientManager::~NetworkClientManager() {
    // Queued work of ours stops here (a task running now on the manager
    // queue finishes first), before anything it reads is taken apart.
    safety_.cancel();
    // The listener is shared and may outlive the manager through a copy taken from usbListener(),
    // so the handlers that point back here come off before it is cancelled.
    if (usbListener_) {
        usbListener_->setNewConnectionHandler(nullptr);
        usbListener_->setStateUpdateHandler(nullptr);
        usbListener_->cancel();
    }
    // Members are destroyed only after this body, so the subscriptions end while the queue and the
    // links are still there.
    registrations_.removeAll();
    wirelessSubjectCancellables_.cancelAll();
    usbSubjectCancellables_.cancelAll();
    cancellables_.cancelAll();
}

// Called once, by make, before anyone else holds the manager. The listener is not started here, so
// both handlers are in place before its owner starts it.
void NetworkClientManager::setUp() {
    if (usbListener_) {
        // Runs wherever the listener calls it, with no hop to the manager queue, because the
        // handler only logs and reads no manager state.
        usbListener_->setStateUpdateHandler(
            safety_.bind([this](const USBDeviceListener::State& state) { usbListenerStateUpdateHandler(state); }));
        // The connection arrives on the listener's queue and is posted on to the manager queue,
        // where the USB state lives. Both steps are guarded separately, since the manager may go
        // away between the call and the posted task.
        usbListener_->setNewConnectionHandler(safety_.bind([this](std::shared_ptr<USBDeviceConnection> connection) {
            managerQueue_->post(safety_.wrap([this, connection = std::move(connection)]() mutable {
                usbListenerNewConnectionHandler(std::move(connection));
            }));
        }));
    }
    // There is no USB link yet, so this only resets the flag; it goes through sync because
    // observeUSBConnection must run on the manager queue.
    managerQueue_->sync([&] { observeUSBConnection(); });
    // Only GeneralSettings messages get through the filter. No receiveOn is needed: handleMessage
    // feeds receivedMessage_ on the manager queue, which is where peerToPeerChanged has to run.
    cancellables_.insert(receivedMessage_.publisher()
                             .compactMap([](const std::optional<SorvenMessage>& message) -> std::optional<bool> {
                                 if (!message) return std::nullopt;
                                 auto* settings = std::get_if<GeneralSettings>(&*message);
                                 if (!settings) return std::nullopt;
                                 return settings->usePeerToPeer;
                             })
                             .sink(safety_.bind([this](bool usePeerToPeer) { peerToPeerChanged(usePeerToPeer); })));
}

// --- Links ---------------------------------------------------------------

ConnectionParameters NetworkClientManager::outgoingParameters() const {
    SORVEN_DCHECK_RUN_ON(*managerQueue_);
    // usePeerToPeer_ is read when a link is made, so a changed setting applies to the next link
    // and leaves the current one's parameters as they were.
    return TCPNetworkConnection::outgoingParameters(bodyBudget_, usePeerToPeer_);
}

std::shared_ptr<ServiceResolver> NetworkClientManager::resolver() {
    // The resolver is kept in options_, so later links share it. This check and assignment take no
    // lock; callers must be on the manager queue, as the tasks in both connect overloads are.
    if (!options_.resolver) options_.resolver = std::make_shared<BonjourServiceResolver>();
    return options_.resolver;
}

// The endpoint is copied into the task, because the caller's reference may be gone by the time the
// task runs.
void NetworkClientManager::connect(const NetworkEndpoint& endpoint) {
    managerQueue_->post(safety_.wrap([this, endpoint] {
        // The old link's sending side is ended before the new link exists; setTcpConnection then
        // replaces it, all in one task, so no other send can run in between.
        endSendingSide();
        // An endpoint that is already resolved needs no lookup and gets a null resolver. The
        // this-> is required: the local variable hides the method of the same name, even in its
        // own initialiser.
        auto resolver = endpoint.isResolved() ? nullptr : this->resolver();
        auto link = std::make_shared<TCPNetworkConnection>(endpoint, outgoingParameters(), resolver);
        link->start();
        registerConnection(link);
        setTcpConnection(std::move(link));
    }));
}

// Takes the same steps as the endpoint overload, but a service name has to be looked up, so a
// resolver is passed in every case.
void NetworkClientManager::connect(const std::string& serviceName) {
    managerQueue_->post(safety_.wrap([this, serviceName] {
        endSendingSide();
        const auto& serviceType = Constants::conditionalConstants().BonjourTCPServiceType;
        auto endpoint = NetworkEndpoint::service(serviceName, serviceType, "local");
        auto link = std::make_shared<TCPNetworkConnection>(endpoint, outgoingParameters(), resolver());
        Log::debug(">>>> Connecting to " + serviceType);
        link->start();
        registerConnection(link);
        setTcpConnection(std::move(link));
    }));
}

void NetworkClientManager::setTcpConnection(std::shared_ptr<TCPNetworkConnection> link) {
    SORVEN_DCHECK_RUN_ON(*managerQueue_);
    // Drops the replaced link's registration, which would stay in the table if that link never
    // became ready. The test for the same link protects a registration that still belongs to the
    // current one.
    if (tcpConnection_ && tcpConnection_ != link) registrations_.remove(tcpConnection_->id());
    tcpConnection_ = std::move(link);
    Log::debug(">>> tcpConnection updated from thread: " + currentThreadDescription());
    observeTCPConnection();
}

void NetworkClientManager::endSendingSide() {
    SORVEN_DCHECK_RUN_ON(*managerQueue_);
    // A stream link's cancel closes only its sending direction once what was
    // sent before has gone out; the link stays until it is replaced.
    if (tcpConnection_) tcpConnection_->cancel();
}

// Sends the phone's identity once, at the link's first ready state. Without an identity nothing is
// set up, and a later registerDevice does not reach back to this link; the application can still
// get the identity by sending RequestNetworkDevice.
void NetworkClientManager::registerConnection(const std::shared_ptr<NetworkConnection>& link) {
    SORVEN_DCHECK_RUN_ON(*managerQueue_);
    if (!networkDevice_) return;
    auto device = networkDevice_;
    std::weak_ptr<NetworkConnection> weakLink = link;
    const auto id = link->id();
    // No receiveOn here: the sink runs wherever the link publishes its state. It therefore works
    // from its captures, with the device as it was when the link was made, and does not read
    // networkDevice_ or the link members.
    registrations_.set(id, link->statePublisher()
                               .filter([](const std::optional<NetworkConnectionState>& state) {
                                   return state && state->kind() == NetworkConnectionState::Kind::ready;
                               })
                               .first()
                               .sink([this, safety = safety_.flag(), weakLink, device,
                                      id](const std::optional<NetworkConnectionState>&) {
                                   if (auto link = weakLink.lock()) {
                                       Log::debug("Registering " + describe(*device));
                                       // A failed send is tried once more, this time without a
                                       // completion, so a second failure is not reported here. The
                                       // completion holds the link weakly and so does not keep it
                                       // alive while it waits.
                                       link->send(device, [weakLink, device](const std::optional<NetworkError>& error) {
                                           if (!error) return;
                                           Log::error("Error registering device: " + error->description());
                                           if (auto link = weakLink.lock()) link->send(device);
                                       });
                                   }
                                   // The entry has done its work after the first ready state.
                                   // Sending needs only the link, but the table belongs to the
                                   // manager, which may be gone by now, hence the check.
                                   safety->runIfAlive([&] { registrations_.remove(id); });
                               }));
}

// Publishes only a real change. If both links are up and the network one drops, the flags become
// false and true, the result stays true and subscribers hear nothing; when USB drops as well,
// false is published once.
void NetworkClientManager::updateIsConnected() {
    SORVEN_DCHECK_RUN_ON(*managerQueue_);
    bool connected = tcpConnected_ || usbConnected_;
    if (connected != isConnected_.get()) isConnected_.set(connected);
}

void NetworkClientManager::observeTCPConnection() {
    SORVEN_DCHECK_RUN_ON(*managerQueue_);
    // The old link's subscriptions end first, so that it no longer sets a flag that now stands for
    // the new link.
    wirelessSubjectCancellables_.cancelAll();
    // Until the new link says otherwise, the network side counts as down.
    tcpConnected_ = false;
    if (!tcpConnection_) return;
    // The flag is stored before updateIsConnected runs, because that method computes its result
    // from the two stored flags.
    wirelessSubjectCancellables_.insert(tcpConnection_->isConnectedPublisher()
                                            .removeDuplicates()
                                            .receiveOn(*managerQueue_)
                                            .sink(safety_.bind([this](bool connected) {
                                                tcpConnected_ = connected;
                                                updateIsConnected();
                                            })));
    // Empty values are dropped. A message does not say which link carried it, so each link's
    // subscription adds the interface itself.
    wirelessSubjectCancellables_.insert(tcpConnection_->receivedMessagePublisher()
                                            .compactMap([](const std::optional<SorvenMessage>& m) { return m; })
                                            .receiveOn(*managerQueue_)
                                            .sink(safety_.bind([this](const SorvenMessage& message) {
                                                handleMessage(message, ConnectionInterface::wifi);
                                            })));
}

// Mirrors observeTCPConnection for the USB link. It is also called from setUp with no link, where
// it stops after clearing the flag.
void NetworkClientManager::observeUSBConnection() {
    SORVEN_DCHECK_RUN_ON(*managerQueue_);
    usbSubjectCancellables_.cancelAll();
    usbConnected_ = false;
    if (!usbConnection_) return;
    usbSubjectCancellables_.insert(usbConnection_->isConnectedPublisher()
                                       .removeDuplicates()
                                       .receiveOn(*managerQueue_)
                                       .sink(safety_.bind([this](bool connected) {
                                           usbConnected_ = connected;
                                           updateIsConnected();
                                       })));
    usbSubjectCancellables_.insert(usbConnection_->receivedMessagePublisher()
                                       .compactMap([](const std::optional<SorvenMessage>& m) { return m; })
                                       .receiveOn(*managerQueue_)
                                       .sink(safety_.bind([this](const SorvenMessage& message) {
                                           // USB can introduce the network link: while the network
                                           // side is down, settings that name the service "Desk"
                                           // make the phone connect to "Desk"; settings without a
                                           // name, or with the network up, do not. connect only
                                           // posts, so this message is handled before the new link
                                           // is opened.
                                           if (!tcpConnected_)
                                               if (auto* settings = std::get_if<GeneralSettings>(&message);
                                                   settings && settings->localEndpointName)
                                                   connect(*settings->localEndpointName);
                                           handleMessage(message, ConnectionInterface::usb);
                                       })));
}

// --- USB listener ----------------------------------------------------------

void NetworkClientManager::usbListenerStateUpdateHandler(const USBDeviceListener::State& state) {
    Log::debug("USBDeviceListener state: " + describe(state));
    if (state.kind == USBDeviceListener::State::Kind::failed)
        Log::error("USBListener failed with error: " + state.error.message());
}

void NetworkClientManager::usbListenerNewConnectionHandler(std::shared_ptr<USBDeviceConnection> connection) {
    SORVEN_DCHECK_RUN_ON(*managerQueue_);
    if (!connection) return;
    // After disconnectAll a connection is parked, not started. There is one slot, so a later
    // arrival replaces the connection parked before it.
    if (usbConnectionKilled_) {
        pendingUSBConnection_ = std::move(connection);
        return;
    }
    Log::debug("USBDeviceListener new connection: USBDeviceConnection(accepted)");
    // A new USB connection wins over the current one, whose pending registration is dropped and
    // whose tunnel, if it has one, is cancelled.
    if (usbConnection_) {
        registrations_.remove(usbConnection_->id());
        if (auto& tunnel = usbConnection_->usbDeviceConnection()) tunnel->cancel();
    }
    // The pointer is copied, not moved, because the tunnel is started through it below.
    usbConnection_ = USBNetworkConnection::make(connection);
    observeUSBConnection();
    registerConnection(usbConnection_);
    // Started last, once the subscriptions and the registration are in place, so that the link's
    // first ready state finds them listening. It runs on the link's own queue, not the manager's.
    connection->start(usbConnection_->connectionQueue());
}

// --- Operations ------------------------------------------------------------

// The operations are posted, never waited for; being on the one manager
// queue, they keep their order with each other and with sends.

void NetworkClientManager::registerDevice(std::shared_ptr<NetworkDevice> device) {
    // Affects links made after this task and later device requests. A null device clears the
    // identity, and new links are then not registered.
    managerQueue_->post(
        safety_.wrap([this, device = std::move(device)]() mutable { networkDevice_ = std::move(device); }));
}

void NetworkClientManager::disconnectWiFi() {
    managerQueue_->post(safety_.wrap([this] { endSendingSide(); }));
}

void NetworkClientManager::disconnectAll() {
    managerQueue_->post(safety_.wrap([this] {
        // The flag is set in the same task that cancels the tunnel, so a USB connection that
        // arrives meanwhile is handled afterwards and parked. usbConnection_ itself stays in
        // place.
        usbConnectionKilled_ = true;
        endSendingSide();
        if (usbConnection_)
            if (auto& tunnel = usbConnection_->usbDeviceConnection()) tunnel->cancel();
    }));
}

// Does nothing unless disconnectAll came first, and does not reopen the network link.
void NetworkClientManager::reconnectUSBIfAvailableAndPreviouslyKilled() {
    managerQueue_->post(safety_.wrap([this] {
        if (!usbConnectionKilled_) return;
        // Must be cleared before the handler is called, or the handler would park the connection
        // again.
        usbConnectionKilled_ = false;
        // The exchange empties the slot first, so the same connection cannot be taken up twice.
        if (auto pending = std::exchange(pendingUSBConnection_, nullptr))
            usbListenerNewConnectionHandler(std::move(pending));
    }));
}

// If the manager is destroyed before the task runs, the task is skipped and the completion is not
// called.
void NetworkClientManager::send(SorvenMessage message, NetworkConnection::SendCompletion completion) {
    managerQueue_->post(
        safety_.wrap([this, message = std::move(message), completion = std::move(completion)]() mutable {
            sendNow(std::move(message), std::move(completion));
        }));
}

// With both flags true the message goes over USB, with only tcpConnected_ true over the network.
// With neither, the completion gets noConnection on the manager queue; without a completion the
// message is dropped silently.
void NetworkClientManager::sendNow(SorvenMessage message, NetworkConnection::SendCompletion completion) {
    SORVEN_DCHECK_RUN_ON(*managerQueue_);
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
    SORVEN_DCHECK_RUN_ON(*managerQueue_);
    // Set before the message is republished, so a subscriber that reads connectionType() on
    // receipt finds the interface of that message.
    if (connectionType_.get() != interface) connectionType_.set(interface);
    // Already on the manager queue, so sendNow is called directly. The answer follows the usual
    // choice of link: a request that came over the network is answered over USB when USB is
    // connected. The request is still republished below.
    if (std::holds_alternative<RequestNetworkDevice>(message) && networkDevice_) sendNow(networkDevice_, nullptr);
    receivedMessage_.send(message);
}

// The flag is stored before anything else so that the next link is made with it. No link is opened
// here; that takes another connect.
void NetworkClientManager::peerToPeerChanged(bool usePeerToPeer) {
    SORVEN_DCHECK_RUN_ON(*managerQueue_);
    usePeerToPeer_ = usePeerToPeer;
    endSendingSide();
    wirelessBrowser_->startBrowsing();
}

// Waits for the tasks queued before it, so a connect posted earlier by the same caller has already
// taken effect. The returned pointer keeps the link alive even if it is replaced afterwards. The
// two getters below work the same way.
std::shared_ptr<TCPNetworkConnection> NetworkClientManager::tcpConnection() const {
    return managerQueue_->sync([this] { return tcpConnection_; });
}

std::shared_ptr<USBNetworkConnection> NetworkClientManager::usbConnection() const {
    return managerQueue_->sync([this] { return usbConnection_; });
}

std::shared_ptr<USBDeviceConnection> NetworkClientManager::pendingUSBConnection() const {
    return managerQueue_->sync([this] { return pendingUSBConnection_; });
}

}  // namespace sorven
