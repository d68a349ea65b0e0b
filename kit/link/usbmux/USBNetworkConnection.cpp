/*
 * Carries typed messages over a USB tunnel, one message per frame, by putting a four-byte kind in
 * front of each encoded body and taking it off again on arrival. The factories build the link and
 * then hook it to its tunnel, whose callbacks hold the link weakly and pass received frames to the
 * decoder and tunnel states to the link's own state. Sending encodes first, then hands prefix and
 * body to the tunnel and translates its result for the caller. A link may have no tunnel: starting
 * and cancelling it then have no effect, and sending reports an error.
 */
#include "kit/link/usbmux/USBNetworkConnection.h"

#include <array>

#include "kit/core/Constants.h"
#include "kit/link/transport/RateLimitedLog.h"
#include "kit/link/transport/TransportError.h"
#include "kit/messages/SorvenMessageCodec.h"

namespace sorven {

namespace {
constexpr std::size_t kindSize = 4;

// Writes the kind low byte first, whatever the host's byte order: 258 (0x0102) becomes 02 01 00
// 00. `handleReceivedData` undoes this, so the two must change together.
ByteBuffer kindPrefix(SorvenMessageType kind) {
    auto raw = rawValue(kind);
    std::vector<std::uint8_t> bytes(kindSize);
    for (std::size_t i = 0; i < kindSize; ++i) bytes[i] = static_cast<std::uint8_t>(raw >> (8 * i));
    return ByteBuffer(std::move(bytes));
}
}  // namespace

std::shared_ptr<USBNetworkConnection> USBNetworkConnection::make(std::int64_t deviceID,
                                                                 UnfinishedBodyBudget& bodyBudget) {
    auto port = Constants::conditionalConstants().USBPort;
    auto link = std::make_shared<USBNetworkConnection>(Passkey{}, deviceID,
                                                       USBDeviceConnection::create(deviceID, port, bodyBudget));
    // This cannot move into the constructor: `weak_from_this` gives an empty pointer until
    // `make_shared` has finished, and the callbacks would then never find the link.
    link->installHandlers();
    return link;
}

std::shared_ptr<USBNetworkConnection> USBNetworkConnection::make(std::shared_ptr<USBDeviceConnection> tunnel) {
    auto deviceID = tunnel ? tunnel->deviceID() : std::nullopt;
    auto link = std::make_shared<USBNetworkConnection>(Passkey{}, deviceID, std::move(tunnel));
    link->installHandlers();
    return link;
}

// The base class is built before the members, so `id()` can already be used in the queue's label.
USBNetworkConnection::USBNetworkConnection(Passkey, std::optional<std::int64_t> deviceID,
                                           std::shared_ptr<USBDeviceConnection> tunnel)
    : deviceID_(deviceID),
      tunnel_(std::move(tunnel)),
      connectionQueue_(std::make_shared<DispatchQueue>("co.sorven.USBNetworkConnection." + std::to_string(id()))) {}

USBNetworkConnection::~USBNetworkConnection() {
    if (!tunnel_) return;
    // The tunnel may outlive the link (a holder of `usbDeviceConnection()`);
    // its handlers must not outlive what they point at.
    tunnel_->setReceivedDataHandler(nullptr);
    tunnel_->setStateUpdateHandler(nullptr);
    // Cancelled last, once the handlers are gone, so the resulting state change is not reported to
    // a link that is being destroyed.
    tunnel_->cancel();
}

void USBNetworkConnection::installHandlers() {
    if (!tunnel_) return;
    // The link owns the tunnel and the tunnel keeps these handlers, so a strong pointer here would
    // keep both alive for good. The lock in each callback holds the link until that callback
    // returns.
    std::weak_ptr<NetworkConnection> weak = weak_from_this();
    tunnel_->setReceivedDataHandler([weak](std::optional<ByteBuffer> data) {
        if (auto self = weak.lock()) static_cast<USBNetworkConnection&>(*self).handleReceivedData(data);
    });
    tunnel_->setStateUpdateHandler([weak](const USBDeviceConnection::State& state) {
        if (auto self = weak.lock()) static_cast<USBNetworkConnection&>(*self).handleStateUpdate(state);
    });
}

// Without a tunnel no state change follows; only `send` tells the caller that there is none.
void USBNetworkConnection::start() {
    if (tunnel_) tunnel_->start(connectionQueue_);
}

void USBNetworkConnection::cancel() {
    if (tunnel_) tunnel_->cancel();
}

void USBNetworkConnection::handleReceivedData(const std::optional<ByteBuffer>& data) {
    // One frame is one message; anything too short for a kind and a body, or
    // of a kind past the catalogue, is not one and is dropped.
    if (!data || data->size() <= kindSize) return;
    std::uint32_t kind = 0;
    // Each byte is widened before the shift, so the top one cannot run into a sign bit. The bytes
    // 2A 01 00 00 give 42 + 256 = 298.
    for (std::size_t i = 0; i < kindSize; ++i) kind |= std::uint32_t{(*data)[i]} << (8 * i);
    auto type = sorvenMessageTypeFromRawValue(kind);
    if (!type) return;
    decodeAndHandleResponse(data->slice(kindSize), *type);
}

void USBNetworkConnection::handleStateUpdate(const USBDeviceConnection::State& state) {
    using Kind = USBDeviceConnection::State::Kind;
    switch (state.kind) {
        case Kind::setup: setState(State::setup()); break;
        case Kind::preparing: setState(State::preparing()); break;
        case Kind::ready: setState(State::ready()); break;
        case Kind::cancelled: setState(State::cancelled()); break;
        case Kind::failed:
            // Only these two failures are logged here; any other reaches the owner through the
            // state alone.
            if (state.error == TransportError::backlogExceeded || state.error == TransportError::bodyBudgetExceeded)
                dropped(state.error);
            setState(State::failed(state.error));
            break;
    }
}

void USBNetworkConnection::send(SorvenMessage message, SendCompletion completion) {
    // Encoding comes before the tunnel check, so a message that cannot be encoded reports
    // `encoding` even on a link without a tunnel. Both of these failures complete on the caller's
    // thread, before `send` returns.
    auto kind = sorvenMessageType(message);
    auto body = SorvenMessageCodec::encode(kind, message);
    if (!body) {
        if (completion) completion(NetworkError::encoding());
        return;
    }
    if (!tunnel_) {
        if (completion) completion(NetworkError::noUSBConnection());
        return;
    }
    // Prefix and body go as two parts of one frame, which saves copying the body behind its
    // prefix.
    tunnel_->send(std::vector<ByteBuffer>{kindPrefix(kind), std::move(body).value()},
                  [completion = std::move(completion)](std::error_code error) {
                      if (!completion) return;
                      if (error) return completion(NetworkError::nwError(error));
                      completion(std::nullopt);
                  });
}

void USBNetworkConnection::dropped(const std::error_code& why) {
    // One log serves all links in the process, so it outlasts a link that is dropped and replaced.
    // Links without a device number share one peer name.
    static RateLimitedLog log(HostClock::shared());
    const std::string peer = "USB device " + (deviceID_ ? std::to_string(*deviceID_) : std::string("(accepted)"));
    log.warning(peer, "Dropped the link to " + peer + ": " + why.message());
}

std::string USBNetworkConnection::description() const {
    auto s = state();
    return "USBNetworkConnection(connectionID: " + std::to_string(id()) + ", state: " + (s ? s->description() : "nil") +
           ")";
}

}  // namespace sorven
