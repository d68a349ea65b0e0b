#include "kit/link/server/ConnectionGroup.h"

#include "kit/core/Log.h"
#include "kit/link/usbmux/USBNetworkConnection.h"

namespace sorven {

namespace {

// Identity text comes from the peer: shown, never interpreted, and kept to
// one short line in logs.
std::string printable(const std::string& text) {
    constexpr std::size_t shown = 64;
    std::string out;
    for (char c : text.substr(0, shown)) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    if (text.size() > shown) out += "...";
    return out;
}

std::string describe(const NetworkDevice& device) {
    return "NetworkDevice(deviceID: " + printable(device.deviceID()) +
           ", deviceName: " + printable(device.deviceName()) + ")";
}

}  // namespace

std::shared_ptr<ConnectionGroup> ConnectionGroup::make() { return make(Limits{}); }

std::shared_ptr<ConnectionGroup> ConnectionGroup::make(Limits limits, const Clock& clock) {
    return std::make_shared<ConnectionGroup>(Passkey{}, limits, clock);
}

ConnectionGroup::ConnectionGroup(Passkey, Limits limits, const Clock& clock) : limits_(limits), clock_(clock) {}

ConnectionGroup::~ConnectionGroup() {
    Connections links;
    {
        std::lock_guard lock(mutex_);
        links.swap(connections_);
    }
    // Subscriptions first, so a link reporting its cancellation finds nobody.
    cancellableStates_.removeAll();
    cancellableRegistrations_.removeAll();
    cancellablePassthroughMessages_.removeAll();
    for (auto& [id, link] : links) link->cancel();
}

bool ConnectionGroup::newConnectionHandler(std::shared_ptr<NetworkConnection> connection) {
    if (!connection) return false;
    const auto id = connection->id();
    {
        std::lock_guard lock(mutex_);
        std::size_t unregistered = 0;
        for (const auto& [key, link] : connections_)
            if (!cameras_.count(key)) ++unregistered;
        if (!connections_.count(id) &&
            (connections_.size() >= limits_.maximumLinks || unregistered >= limits_.maximumUnregisteredLinks)) {
            Log::warning("Too many phone links; refusing a new one", true);
            return false;
        }
        connections_[id] = connection;
    }

    std::weak_ptr<ConnectionGroup> weak = weak_from_this();
    std::weak_ptr<NetworkConnection> weakLink = connection;
    cancellableRegistrations_.set(
        id, connection->receivedMessagePublisher()
                .compactMap(
                    [](const std::optional<SorvenMessage>& message) -> std::optional<std::shared_ptr<NetworkDevice>> {
                        if (!message) return std::nullopt;
                        auto* device = std::get_if<std::shared_ptr<NetworkDevice>>(&*message);
                        if (!device || !*device) return std::nullopt;
                        return *device;
                    })
                .sink([weak, weakLink](const std::shared_ptr<NetworkDevice>& device) {
                    auto group = weak.lock();
                    auto link = weakLink.lock();
                    if (group && link) group->registerDevice(link, device);
                }));
    cancellableStates_.set(
        id, connection->statePublisher().sink([weak, weakLink](const std::optional<NetworkConnectionState>& state) {
            auto group = weak.lock();
            auto link = weakLink.lock();
            if (group && link) group->stateChanged(link, state);
        }));
    connection->start();
    return true;
}

bool ConnectionGroup::acceptable(const NetworkDevice& device) const {
    const auto& id = device.deviceID();
    return !id.empty() && id.size() <= limits_.maximumIdentityLength &&
           device.deviceName().size() <= limits_.maximumIdentityLength;
}

void ConnectionGroup::registerDevice(const std::shared_ptr<NetworkConnection>& connection,
                                     const std::shared_ptr<NetworkDevice>& device) {
    const auto id = connection->id();
    if (!acceptable(*device)) {
        Log::warning("Ignoring a phone announcement with an unusable identity", true);
        return;
    }
    {
        std::lock_guard publishing(publishMutex_);
        Cameras table;
        {
            std::lock_guard lock(mutex_);
            // A link registers once, and only while the group still holds it.
            if (!connections_.count(id) || cameras_.count(id)) return;
            cameras_.emplace(id, Camera::networkCamera(device));
            table = cameras_;
        }
        Log::debug("Registering " + describe(*device));
        connectedCameras_.set(std::move(table));
    }
    forwardMessages(connection, id, device->deviceID());
    deviceConnected_.set(device->deviceID());
}

void ConnectionGroup::forwardMessages(const std::shared_ptr<NetworkConnection>& connection, std::int64_t connectionID,
                                      const std::string& deviceID) {
    std::weak_ptr<ConnectionGroup> weak = weak_from_this();
    std::weak_ptr<NetworkConnection> weakLink = connection;
    cancellablePassthroughMessages_.set(
        connectionID, connection->receivedMessagePublisher().sink(
                          [weak, weakLink, connectionID, deviceID](const std::optional<SorvenMessage>& message) {
                              if (auto group = weak.lock()) group->forward(weakLink, connectionID, deviceID, message);
                          }));
}

void ConnectionGroup::forward(const std::weak_ptr<NetworkConnection>& connection, std::int64_t connectionID,
                              const std::string& deviceID, const std::optional<SorvenMessage>& message) {
    bool requestDevice = false;
    {
        std::lock_guard lock(mutex_);
        if (!cameras_.count(connectionID)) {
            auto now = clock_.now();
            if (!lastRequestedDeviceRegistration_ || now - *lastRequestedDeviceRegistration_ > deviceRequestInterval ||
                *lastRequestedDeviceRegistration_ - now > deviceRequestInterval) {
                lastRequestedDeviceRegistration_ = now;
                requestDevice = true;
            }
        }
    }
    if (requestDevice)
        if (auto link = connection.lock()) link->send(RequestNetworkDevice{});
    receivedMessage_.set(IdentifiableNetworkMessage{connectionID, deviceID, message});
}

void ConnectionGroup::stateChanged(const std::shared_ptr<NetworkConnection>& connection,
                                   const std::optional<NetworkConnectionState>& state) {
    if (!state || !state->isFinal()) return;
    const auto id = connection->id();
    removeConnection(connection);
    std::lock_guard publishing(publishMutex_);
    Cameras table;
    {
        std::lock_guard lock(mutex_);
        if (!cameras_.erase(id)) return;
        table = cameras_;
    }
    connectedCameras_.set(std::move(table));
}

void ConnectionGroup::removeConnection(const std::shared_ptr<NetworkConnection>& connection) {
    if (!connection) return;
    const auto id = connection->id();
    std::shared_ptr<NetworkConnection> stored;
    {
        std::lock_guard lock(mutex_);
        if (auto it = connections_.find(id); it != connections_.end()) {
            stored = std::move(it->second);
            connections_.erase(it);
        }
    }
    cancellableStates_.remove(id);
    cancellableRegistrations_.remove(id);
    cancellablePassthroughMessages_.remove(id);
    // Outside every lock and after the subscriptions are gone: a link may
    // report its cancellation synchronously, and that must not reach us.
    if (stored) stored->cancel();
}

ConnectionGroup::Cameras ConnectionGroup::connectedCameras() const {
    std::lock_guard lock(mutex_);
    return cameras_;
}

ConnectionGroup::Connections ConnectionGroup::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool ConnectionGroup::isNetworkDeviceConnected(const NetworkDevice& device) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, camera] : cameras_)
        if (camera.networkDevice() && camera.networkDevice()->deviceID() == device.deviceID()) return true;
    return false;
}

bool ConnectionGroup::isNetworkDeviceConnectedOverUSB(const NetworkDevice& device) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, camera] : cameras_) {
        if (!camera.networkDevice() || camera.networkDevice()->deviceID() != device.deviceID()) continue;
        auto link = connections_.find(id);
        if (link != connections_.end() && dynamic_cast<USBNetworkConnection*>(link->second.get())) return true;
    }
    return false;
}

std::vector<std::shared_ptr<NetworkConnection>> ConnectionGroup::connectionsTo(const std::string& deviceID) const {
    std::vector<std::shared_ptr<NetworkConnection>> links;
    std::lock_guard lock(mutex_);
    for (const auto& [id, camera] : cameras_) {
        if (!camera.networkDevice() || camera.networkDevice()->deviceID() != deviceID) continue;
        if (auto link = connections_.find(id); link != connections_.end()) links.push_back(link->second);
    }
    return links;
}

}  // namespace sorven
