#include "kit/link/server/NetworkServerManager.h"

#include <asio/error.hpp>
#include <cerrno>
#include <set>

#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/link/camera/CameraSocketPath.h"
#include "kit/link/transport/TCPNetworkConnection.h"
#include "kit/platform/Mutex.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven {

std::shared_ptr<NetworkServerManager> NetworkServerManager::make(Executor& timerExecutor,
                                                                 SorvenNotificationCenter& notificationCenter,
                                                                 UnfinishedBodyBudget& bodyBudget, Options options) {
    auto manager = std::make_shared<NetworkServerManager>(Passkey{}, timerExecutor, notificationCenter, bodyBudget,
                                                          std::move(options));
    manager->setUp();
    return manager;
}

NetworkServerManager::NetworkServerManager(Passkey, Executor& timerExecutor,
                                           SorvenNotificationCenter& notificationCenter,
                                           UnfinishedBodyBudget& bodyBudget, Options options)
    : timerExecutor_(timerExecutor),
      bodyBudget_(bodyBudget),
      options_(std::move(options)),
      dalListener_(UnixSocketListener::make(notificationCenter, bodyBudget)),
      wirelessListener_(std::make_unique<NetworkListener>()),
      wiredBrowser_(USBDeviceBrowser::create(bodyBudget)),
      wirelessParameters_(ConnectionParameters::sorvenTCP(false, bodyBudget)),
      // The links' traffic runs on real time, whatever the USB timer ticks on.
      connectionGroup_(ConnectionGroup::make(options_.limits, HostClock::shared())) {}

NetworkServerManager::~NetworkServerManager() {
    safety_.cancel();
    wiredConnectionAttemptTimer_.cancel();
    wiredBrowser_->cancel();
    usbReadiness_.removeAll();
    cancellables_.cancelAll();
}

namespace {

// No daemon at the socket's path, or nobody behind it. The socket's errors
// come in asio's own category, which names no portable condition: its
// numbers are the system's.
bool daemonAbsent(const std::error_code& error) {
    if (error == std::errc::no_such_file_or_directory || error == std::errc::connection_refused) return true;
    return error.category() == asio::error::get_system_category() &&
           (error.value() == ENOENT || error.value() == ECONNREFUSED);
}

}  // namespace

void NetworkServerManager::setUp() {
    wiredConnectionAttemptTimer_ = Timer::repeating(timerExecutor_, wiredConnectionAttemptInterval,
                                                    safety_.bind([this] { attemptWiredConnections(); }));

    wirelessListener_->setNewConnectionHandler(safety_.bind([this](asio::ip::tcp::socket socket) {
        connectionGroup_->newConnectionHandler(
            std::make_shared<TCPNetworkConnection>(std::move(socket), wirelessParameters_.value()));
    }));

    wiredBrowser_->setStateUpdateHandler([](const USBDeviceBrowser::State& state) {
        if (state.kind != USBDeviceBrowser::State::Kind::failed) return;
        // A desktop without the USB daemon is usual: phones then come over
        // the network only. Said once a run, not as a fault.
        if (daemonAbsent(state.error))
            Log::warning("USB daemon not running (" + state.error.message() + "): phones connect over the network only",
                         true);
        else
            Log::error("USBDeviceBrowser failed with error: " + state.error.message());
    });

    cancellables_.insert(connectionGroup_->deviceConnectedPublisher().sink(
        safety_.bind([this](const std::optional<std::string>& id) { deviceConnected_.set(id); })));
}

void NetworkServerManager::attemptWiredConnections() {
    auto devices = wiredBrowser_->discoveredDevices();
    if (devices.empty()) return;
    std::set<std::int64_t> linked;
    for (const auto& [id, link] : connectionGroup_->connections())
        if (auto* usb = dynamic_cast<USBNetworkConnection*>(link.get()); usb && usb->deviceID())
            linked.insert(*usb->deviceID());
    for (const auto& device : devices) {
        // The daemon may list one device number twice with different
        // properties; it still gets one link.
        if (!linked.insert(device.deviceID).second) continue;
        auto link = USBNetworkConnection::make(device.deviceID, bodyBudget_);
        watchReadiness(link);
        if (!connectionGroup_->newConnectionHandler(link)) usbReadiness_.remove(link->id());
    }
}

void NetworkServerManager::watchReadiness(const std::shared_ptr<USBNetworkConnection>& link) {
    std::weak_ptr<USBNetworkConnection> weakLink = link;
    const auto id = link->id();
    usbReadiness_.set(id, link->statePublisher().sink(
                              safety_.bind([this, weakLink, id](const std::optional<NetworkConnectionState>& state) {
                                  if (!state) return;
                                  if (state->kind() == NetworkConnectionState::Kind::ready) {
                                      if (auto link = weakLink.lock()) usbLinkBecameReady(*link);
                                  } else if (state->isFinal()) {
                                      usbReadiness_.remove(id);
                                  }
                              })));
}

void NetworkServerManager::usbLinkBecameReady(USBNetworkConnection& link) {
    // The phone joins over the local network too once it knows our name.
    auto name = wirelessListener_->localEndpointName();
    if (!name) return;
    link.send(GeneralSettings(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, *name));
}

std::string NetworkServerManager::dalSocketPath() const {
    if (!options_.dalSocketPath.empty()) return options_.dalSocketPath;
    return CameraSocketPath::current().string();
}

void NetworkServerManager::startListeningForDALClients() {
    auto path = dalSocketPath();
    // The listener removes a stale socket of ours itself, under a lock on
    // the folder, so that two instances starting at once cannot both take
    // the path; a file another user planted, or a socket another instance
    // still serves, stays, and listening reports why it cannot use the path.
    Log::debug(">>>> Listening for dal clients on " + path);
    dalListener_->startListening(path);
}

void NetworkServerManager::stopListeningForDALClients() { dalListener_->stopListening(); }

void NetworkServerManager::startListeningForWirelessConnections() {
    const auto& serviceType = Constants::conditionalConstants().BonjourTCPServiceType;
    auto parameters = ConnectionParameters::sorvenTCP(PersistentSettings::usePeerToPeer(), bodyBudget_);
    if (options_.wirelessLocalEndpoint) parameters.requiredLocalEndpoint = options_.wirelessLocalEndpoint;
    parameters.maximumBacklogBytes = phoneLinkBacklogBytes;
    wirelessParameters_ >> parameters;
    wirelessListener_->startListening(serviceType, std::move(parameters));
    Log::debug(">>>> Listening for wireless clients on " + serviceType);
}

void NetworkServerManager::startBrowsingForWiredConnections() {
    MutexLock lock(startMutex_);
    if (wiredBrowsingStarted_) return;
    wiredBrowsingStarted_ = true;
    wiredBrowserQueue_ = std::make_shared<DispatchQueue>("co.sorven.USBDeviceBrowser");
    wiredBrowser_->start(wiredBrowserQueue_);
}

void NetworkServerManager::send(SorvenMessage message, const NetworkDevice& networkDevice,
                                NetworkConnection::SendCompletion completion) {
    std::shared_ptr<NetworkConnection> usb;
    std::shared_ptr<NetworkConnection> tcp;
    for (auto& link : connectionGroup_->connectionsTo(networkDevice.deviceID())) {
        if (!usb && dynamic_cast<USBNetworkConnection*>(link.get())) usb = link;
        if (!tcp && dynamic_cast<TCPNetworkConnection*>(link.get())) tcp = link;
    }
    if (auto& link = usb ? usb : tcp) {
        link->send(std::move(message), std::move(completion));
    } else if (completion) {
        completion(NetworkError::noConnection());
    }
}

}  // namespace sorven
