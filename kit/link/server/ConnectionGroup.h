// Every phone link of the application, TCP or USB, keyed by the link's id.
// A link counts only once its phone has announced itself with a
// NetworkDevice: then the phone appears in `connectedCameras` and each of
// the link's messages is republished on `receivedMessage` with the link id
// and the phone's device id. Until then the link's messages are dropped. A
// link that fails or is cancelled is removed with everything held for it.
//
// Any host on the local network can open a link and claim any device id, so
// links from the network are bounded: in all, per peer address, and fewer
// still while they have not said which phone they are. Such a link gets
// nothing but its announcement decoded, and is closed when it has not
// announced itself within `announceDeadline`. Links to phones attached over
// USB come from this machine's own daemon and never count against the
// strangers' quotas (they have a bound of their own). Each refusal is logged
// with the peer's address, at most once per address per interval. An
// announcement counts only with a non-empty, bounded id and name. Beyond
// that the protocol stays as phones speak it.
//
// Registration, forwarding and removal run on the queue where each link
// publishes, so every publication here happens on some link's queue;
// subscribers that touch the user interface move to the main loop. The
// published tables go out in the order they changed, one at a time; a
// subscriber may call back into the group but must not wait for another
// link's queue. Announcement deadlines run on a queue of the group's own.
// Make instances with `make`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/link/server/IdentifiableNetworkMessage.h"
#include "kit/link/transport/NetworkConnection.h"
#include "kit/link/transport/RateLimitedLog.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Clock.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/reactive/Reactive.h"
#include "kit/scenes/Camera.h"

namespace sorven {

class ConnectionGroup : public std::enable_shared_from_this<ConnectionGroup> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using Connections = std::map<std::int64_t, std::shared_ptr<NetworkConnection>>;
    using Cameras = std::map<std::int64_t, Camera>;

    struct Limits {
        // Links over the network held at once; one beyond a quota is closed
        // without being started.
        std::size_t maximumNetworkLinks = 64;
        // Of those, links whose phone has not announced itself yet, so that
        // idle strangers cannot crowd out phones.
        std::size_t maximumUnregisteredLinks = 16;
        // The same two quotas for the links from one peer address, so that
        // one host cannot take every place.
        std::size_t maximumLinksPerAddress = 16;
        std::size_t maximumUnregisteredLinksPerAddress = 4;
        // Links to phones on this machine's USB (one per attached device).
        std::size_t maximumLocalLinks = 16;
        // The longest device id and device name an announcement may carry, in
        // bytes; a longer or empty id makes the announcement ignored.
        std::size_t maximumIdentityLength = 256;
        // How long a link may stay without announcing its phone; a phone
        // announces itself as soon as its link is up. A few device-request
        // intervals.
        Duration announceDeadline = std::chrono::seconds(5);
    };

    // A device request goes out at most this often, for all links together.
    static constexpr Duration deviceRequestInterval = std::chrono::seconds(1);

    // `clock` times the announce deadlines and the refusal warnings; it
    // must outlive the group.
    static std::shared_ptr<ConnectionGroup> make(Limits limits, const Clock& clock);
    ConnectionGroup(Passkey, Limits limits, const Clock& clock);
    // Cancels every link still held.
    ~ConnectionGroup();
    ConnectionGroup(const ConnectionGroup&) = delete;
    ConnectionGroup& operator=(const ConnectionGroup&) = delete;

    // Takes in a new link and starts it. Returns false, dropping the link
    // unstarted, when a quota the link counts against is full.
    bool newConnectionHandler(std::shared_ptr<NetworkConnection> connection);

    // Every message of any registered link, as it arrives; nothing is kept.
    AnyPublisher<std::optional<IdentifiableNetworkMessage>> receivedMessagePublisher() const {
        return receivedMessage_.publisher();
    }
    // The registered phones by link id; the publisher gives the whole table
    // after each change.
    Cameras connectedCameras() const;
    AnyPublisher<Cameras> connectedCamerasPublisher() const { return connectedCameras_.publisher(); }
    // The device id of the latest registration; never cleared.
    std::optional<std::string> deviceConnected() const { return deviceConnected_.get(); }
    AnyPublisher<std::optional<std::string>> deviceConnectedPublisher() const { return deviceConnected_.publisher(); }

    // Whether some link registered a phone with this device id.
    bool isNetworkDeviceConnected(const NetworkDevice& device) const;
    // Whether some USB link registered a phone with this device id.
    bool isNetworkDeviceConnectedOverUSB(const NetworkDevice& device) const;

    // Every link held now, registered or not.
    Connections connections() const;
    // The links that registered a phone with this device id, in id order.
    std::vector<std::shared_ptr<NetworkConnection>> connectionsTo(const std::string& deviceID) const;

    // Republishes every later message of `connection` as
    // coming from `deviceID`; a message that arrives once the link's phone
    // entry is gone triggers a device request, at most once per interval.
    // Called by the registration; open for tests of the request rule.
    void forwardMessages(const std::shared_ptr<NetworkConnection>& connection, std::int64_t connectionID,
                         const std::string& deviceID);
    // Drops the link, its subscriptions, and cancels it. Nothing the link
    // reports afterwards reaches the group.
    void removeConnection(const std::shared_ptr<NetworkConnection>& connection);

private:
    void registerDevice(const std::shared_ptr<NetworkConnection>& connection,
                        const std::shared_ptr<NetworkDevice>& device);
    void forward(const std::weak_ptr<NetworkConnection>& connection, std::int64_t connectionID,
                 const std::string& deviceID, const std::optional<SorvenMessage>& message);
    void stateChanged(const std::shared_ptr<NetworkConnection>& connection,
                      const std::optional<NetworkConnectionState>& state);
    bool acceptable(const NetworkDevice& device) const;
    // Why a new link may not be held now; nothing when it may. Call with
    // `mutex_` held.
    std::optional<std::string> refusal(const std::optional<std::string>& address) const SORVEN_REQUIRES(mutex_);
    void announceDeadlinePassed(std::int64_t id);

    const Limits limits_;
    const Clock& clock_;

    CancellableTable<std::int64_t> cancellableRegistrations_;
    CancellableTable<std::int64_t> cancellableStates_;
    CancellableTable<std::int64_t> cancellablePassthroughMessages_;
    CancellableTable<std::int64_t> announceDeadlines_;
    const std::shared_ptr<DispatchQueue> deadlineQueue_;
    RateLimitedLog refusals_;

    // Guards the link and camera tables and the request time; never held
    // while calling out.
    mutable Mutex mutex_;
    Connections connections_ SORVEN_GUARDED_BY(mutex_);
    // The peer address of each link from the network.
    std::map<std::int64_t, std::string> networkAddresses_ SORVEN_GUARDED_BY(mutex_);
    Cameras cameras_ SORVEN_GUARDED_BY(mutex_);
    std::optional<Instant> lastRequestedDeviceRegistration_ SORVEN_GUARDED_BY(mutex_);

    // Held while a camera table is announced, so announcements cannot
    // overtake one another; recursive because a subscriber may change the
    // table again from inside its delivery.
    RecursiveMutex publishMutex_;

    FrameStream<std::optional<IdentifiableNetworkMessage>> receivedMessage_;
    Published<Cameras> connectedCameras_{Cameras{}};
    Published<std::optional<std::string>> deviceConnected_{std::nullopt};
};

}  // namespace sorven
