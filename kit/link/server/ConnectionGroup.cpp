/*
 * Admits phone links within limits, learns which phone is on each, and passes on what they send.
 * newConnectionHandler starts a link that may only announce itself; registerDevice turns an
 * acceptable announcement into a camera entry and opens the link to other messages, which forward
 * tags with link id and device ID. A missed deadline or a final state takes the link out again.
 * mutex_ guards the tables, while publishMutex_, taken before it, keeps published camera tables in
 * the order of their changes. Callbacks reach the group through weak_from_this, so it must be
 * owned by a shared_ptr.
 */
#include "kit/link/server/ConnectionGroup.h"

#include "kit/core/Log.h"
#include "kit/link/usbmux/USBNetworkConnection.h"
#include "kit/platform/Mutex.h"

namespace sorven {

namespace {

// Identity text comes from the peer: shown, never interpreted, and kept to
// one short line in logs.
std::string printable(const std::string& text) {
    constexpr std::size_t shown = 64;
    std::string out;
    // Control characters become '?', so a name with a line break cannot start a new log line. The
    // cast matters where char is signed: bytes from 0x80 up would be negative, count as below 0x20
    // and be replaced too.
    for (char c : text.substr(0, shown)) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
    // The limit counts bytes: a text of 70 gives its first 64 and "...", 67 in all, while one of
    // exactly 64 is shown whole.
    if (text.size() > shown) out += "...";
    return out;
}

std::string describe(const NetworkDevice& device) {
    return "NetworkDevice(deviceID: " + printable(device.deviceID()) +
           ", deviceName: " + printable(device.deviceName()) + ")";
}

}  // namespace

std::shared_ptr<ConnectionGroup> ConnectionGroup::make(Limits limits, const Clock& clock) {
    return std::make_shared<ConnectionGroup>(Passkey{}, limits, clock);
}

ConnectionGroup::ConnectionGroup(Passkey, Limits limits, const Clock& clock)
    : limits_(limits),
      clock_(clock),
      deadlineQueue_(std::make_shared<DispatchQueue>(DispatchQueue::uniqueLabel("co.sorven.ConnectionGroup.deadline"))),
      refusals_(clock) {}

ConnectionGroup::~ConnectionGroup() {
    Connections links;
    {
        // The table is emptied under the lock but the links are cancelled after it is released,
        // since cancel may report back synchronously.
        MutexLock lock(mutex_);
        links.swap(connections_);
    }
    // Subscriptions first, so a link reporting its cancellation finds nobody.
    announceDeadlines_.removeAll();
    cancellableStates_.removeAll();
    cancellableRegistrations_.removeAll();
    cancellablePassthroughMessages_.removeAll();
    for (auto& [id, link] : links) link->cancel();
}

// Returns the reason to turn a new link away, or nothing to admit it. The caller must hold mutex_.
// No address means a USB link, which is measured against the local limit alone and does not use up
// network places.
std::optional<std::string> ConnectionGroup::refusal(const std::optional<std::string>& address) const {
    std::size_t local = 0, network = 0, unregistered = 0, fromAddress = 0, unregisteredFromAddress = 0;
    for (const auto& [key, link] : connections_) {
        auto held = networkAddresses_.find(key);
        if (held == networkAddresses_.end()) {
            ++local;
            continue;
        }
        // A link counts as waiting until registerDevice has given it a camera entry. The bool
        // results below are added as 0 or 1.
        const bool waiting = !cameras_.count(key);
        const bool same = address && held->second == *address;
        ++network;
        unregistered += waiting;
        fromAddress += same;
        unregisteredFromAddress += same && waiting;
    }
    if (!address) {
        if (local >= limits_.maximumLocalLinks) return std::to_string(local) + " links to USB phones are open already";
        return std::nullopt;
    }
    // The new link is not in the table yet, hence >=: with a limit of 4 and 3 links held it is
    // admitted as the fourth, and with 4 held it is refused. The first limit reached supplies the
    // reason.
    if (network >= limits_.maximumNetworkLinks) return std::to_string(network) + " phone links are open already";
    if (fromAddress >= limits_.maximumLinksPerAddress)
        return std::to_string(fromAddress) + " links from that address are open already";
    if (unregisteredFromAddress >= limits_.maximumUnregisteredLinksPerAddress)
        return std::to_string(unregisteredFromAddress) + " links from that address have not said which phone they are";
    if (unregistered >= limits_.maximumUnregisteredLinks)
        return std::to_string(unregistered) + " links have not said which phone they are";
    return std::nullopt;
}

// Returns false for a null or refused link, which is neither started nor cancelled here; true
// means the group holds the link and has started it.
bool ConnectionGroup::newConnectionHandler(std::shared_ptr<NetworkConnection> connection) {
    if (!connection) return false;
    const auto id = connection->id();
    const auto address = connection->networkPeerAddress();
    {
        MutexLock lock(mutex_);
        // An id already in the table adds no link, so the limits are skipped. The check and the
        // insertion share one lock, so two links arriving together cannot both take the last free
        // place.
        if (!connections_.count(id)) {
            if (auto why = refusal(address)) {
                const std::string peer = address ? *address : std::string("USB");
                refusals_.warning(peer, "Refused a phone link from " + peer + ": " + *why);
                return false;
            }
        }
        connections_[id] = connection;
        if (address) networkAddresses_[id] = *address;
    }
    // Nothing but the announcement is read until the phone has made it.
    connection->receiveAnnouncementOnly(true);
    // The table entry and the delayed task share this flag: removing the entry cancels the flag
    // and with it the deadline. The task holds the group weakly, so a waiting deadline does not
    // keep it alive.
    auto flag = std::make_shared<CancelFlag>();
    announceDeadlines_.set(id, Cancellable([flag] { flag->cancel(); }));
    deadlineQueue_->postAfter(
        limits_.announceDeadline,
        [weak = weak_from_this(), id] {
            if (auto group = weak.lock()) group->announceDeadlinePassed(id);
        },
        flag);

    std::weak_ptr<ConnectionGroup> weak = weak_from_this();
    std::weak_ptr<NetworkConnection> weakLink = connection;
    // Both subscriptions hold the group and the link weakly and lock them only for the length of a
    // delivery.
    cancellableRegistrations_.set(
        id, connection->receivedMessagePublisher()
                .compactMap(
                    [](const std::optional<SorvenMessage>& message) -> std::optional<std::shared_ptr<NetworkDevice>> {
                        if (!message) return std::nullopt;
                        auto* device = std::get_if<std::shared_ptr<NetworkDevice>>(&*message);
                        // A null device is dropped here because registerDevice dereferences the
                        // pointer without a check.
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
    // Started last, so that no early state or announcement arrives before its subscription and the
    // deadline are in place.
    connection->start();
    return true;
}

// The ID must not be empty, since phones are looked up by it; an empty name is accepted. A length
// exactly at the limit passes.
bool ConnectionGroup::acceptable(const NetworkDevice& device) const {
    const auto& id = device.deviceID();
    return !id.empty() && id.size() <= limits_.maximumIdentityLength &&
           device.deviceName().size() <= limits_.maximumIdentityLength;
}

void ConnectionGroup::announceDeadlinePassed(std::int64_t id) {
    std::shared_ptr<NetworkConnection> link;
    std::string peer = "USB";
    {
        MutexLock lock(mutex_);
        auto it = connections_.find(id);
        // The deadline may run just as the link registers or goes away, so the tables are checked
        // again; a link that has gone or has a camera is left alone.
        if (it == connections_.end() || cameras_.count(id)) return;
        link = it->second;
        if (auto address = networkAddresses_.find(id); address != networkAddresses_.end()) peer = address->second;
    }
    // The suffix gives silent links a log key apart from the one for refused links, which is the
    // bare peer.
    refusals_.warning(
        peer + "/silent",
        "Closed a phone link from " + peer + ": it did not say which phone it is within " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(limits_.announceDeadline).count()) +
            " ms");
    removeConnection(link);
}

void ConnectionGroup::registerDevice(const std::shared_ptr<NetworkConnection>& connection,
                                     const std::shared_ptr<NetworkDevice>& device) {
    const auto id = connection->id();
    // A bad identity does not end the link. Its deadline keeps running and it stays limited to
    // announcements, so the phone may still register with a usable one in time.
    if (!acceptable(*device)) {
        Log::warning("Ignoring a phone announcement with an unusable identity", true);
        return;
    }
    {
        // Held from the table change until the table is published, so two links registering
        // together cannot publish the newer table first. It is recursive because a subscriber may
        // come back into the group on the same thread.
        RecursiveMutexLock publishing(publishMutex_);
        Cameras table;
        {
            MutexLock lock(mutex_);
            // A link registers once, and only while the group still holds it.
            if (!connections_.count(id) || cameras_.count(id)) return;
            cameras_.emplace(id, Camera::networkCamera(device));
            // A copy is published after mutex_ is released, so subscribers can call
            // connectedCameras() and the other getters without meeting a held lock.
            table = cameras_;
        }
        // Before anything is published: the link's next message is read in
        // full, whoever reacts to this one.
        connection->receiveAnnouncementOnly(false);
        announceDeadlines_.remove(id);
        Log::debug("Registering " + describe(*device));
        connectedCameras_.set(std::move(table));
    }
    forwardMessages(connection, id, device->deviceID());
    // The announcement itself passes on too, as the first of the phone's messages.
    forward(connection, id, device->deviceID(), SorvenMessage(device));
    // Set last, so that by the time subscribers learn the ID, the table with the phone and its
    // announcement have already been published.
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

// Passes a message on, and asks the phone to identify itself if its link has no camera entry. An
// announcement passed on by registerDevice causes no request, because the entry is added first.
void ConnectionGroup::forward(const std::weak_ptr<NetworkConnection>& connection, std::int64_t connectionID,
                              const std::string& deviceID, const std::optional<SorvenMessage>& message) {
    bool requestDevice = false;
    {
        MutexLock lock(mutex_);
        if (!cameras_.count(connectionID)) {
            auto now = clock_.now();
            // The time of the last request is shared by the whole group, so links without an entry
            // cause at most one request per interval between them. The second comparison handles a
            // clock set back: with a 5 s interval and a last request at 100, 103 is too early, 106
            // asks again, and so does 90, which would otherwise wait until after 105.
            if (!lastRequestedDeviceRegistration_ || now - *lastRequestedDeviceRegistration_ > deviceRequestInterval ||
                *lastRequestedDeviceRegistration_ - now > deviceRequestInterval) {
                lastRequestedDeviceRegistration_ = now;
                requestDevice = true;
            }
        }
    }
    // Sent after mutex_ is released, so the link's own code does not run under the group's lock.
    if (requestDevice)
        if (auto link = connection.lock()) link->send(RequestNetworkDevice{});
    receivedMessage_.send(IdentifiableNetworkMessage{connectionID, deviceID, message});
}

void ConnectionGroup::stateChanged(const std::shared_ptr<NetworkConnection>& connection,
                                   const std::optional<NetworkConnectionState>& state) {
    // Only a final state matters here; a missing state and the steps on the way to ready are
    // ignored.
    if (!state || !state->isFinal()) return;
    const auto id = connection->id();
    // The link leaves connections_ before its camera is erased. registerDevice refuses an id that
    // is not in connections_, so no entry can be added after the erase below.
    removeConnection(connection);
    RecursiveMutexLock publishing(publishMutex_);
    Cameras table;
    {
        MutexLock lock(mutex_);
        // A link that never registered had no camera, so the table is unchanged and nothing is
        // published.
        if (!cameras_.erase(id)) return;
        table = cameras_;
    }
    connectedCameras_.set(std::move(table));
}

// May be called again for the same link: the second call finds nothing stored and cancels nothing.
// The link cancelled is the one held under this id, and it is moved out so that it outlives its
// table entry.
void ConnectionGroup::removeConnection(const std::shared_ptr<NetworkConnection>& connection) {
    if (!connection) return;
    const auto id = connection->id();
    std::shared_ptr<NetworkConnection> stored;
    {
        MutexLock lock(mutex_);
        if (auto it = connections_.find(id); it != connections_.end()) {
            stored = std::move(it->second);
            connections_.erase(it);
        }
        networkAddresses_.erase(id);
    }
    announceDeadlines_.remove(id);
    cancellableStates_.remove(id);
    cancellableRegistrations_.remove(id);
    cancellablePassthroughMessages_.remove(id);
    // Outside every lock and after the subscriptions are gone: a link may
    // report its cancellation synchronously, and that must not reach us.
    if (stored) stored->cancel();
}

ConnectionGroup::Cameras ConnectionGroup::connectedCameras() const {
    MutexLock lock(mutex_);
    return cameras_;
}

// Returns a copy whose shared pointers keep the links alive, even if the group drops them while
// the caller is still using it.
ConnectionGroup::Connections ConnectionGroup::connections() const {
    MutexLock lock(mutex_);
    return connections_;
}

bool ConnectionGroup::isNetworkDeviceConnected(const NetworkDevice& device) const {
    MutexLock lock(mutex_);
    for (const auto& [id, camera] : cameras_)
        if (camera.networkDevice() && camera.networkDevice()->deviceID() == device.deviceID()) return true;
    return false;
}

bool ConnectionGroup::isNetworkDeviceConnectedOverUSB(const NetworkDevice& device) const {
    MutexLock lock(mutex_);
    for (const auto& [id, camera] : cameras_) {
        if (!camera.networkDevice() || camera.networkDevice()->deviceID() != device.deviceID()) continue;
        auto link = connections_.find(id);
        // A match that is not USB does not end the search, as the same phone may hold a second
        // link. The link may also be missing, because stateChanged removes it shortly before the
        // camera.
        if (link != connections_.end() && dynamic_cast<USBNetworkConnection*>(link->second.get())) return true;
    }
    return false;
}

// Collects every held link whose camera has this device ID, so a phone joined over both USB and
// the network yields two. The result is empty if none match, and the caller can use the links
// after the lock is released.
std::vector<std::shared_ptr<NetworkConnection>> ConnectionGroup::connectionsTo(const std::string& deviceID) const {
    std::vector<std::shared_ptr<NetworkConnection>> links;
    MutexLock lock(mutex_);
    for (const auto& [id, camera] : cameras_) {
        if (!camera.networkDevice() || camera.networkDevice()->deviceID() != deviceID) continue;
        if (auto link = connections_.find(id); link != connections_.end()) links.push_back(link->second);
    }
    return links;
}

}  // namespace sorven
