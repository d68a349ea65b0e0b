// The base of every message link (TCP and Unix-domain sockets, the USB
// tunnel): an identity, a published state with the connected flag derived
// from it, the last received message, and the receive step all links share —
// decode a body, publish it, answer a message that asks for an answer, and
// complete this side's own request when its answer arrives. Starting,
// stopping and sending belong to the concrete links.
//
// Published values change on the link's own queues, never on the main loop;
// subscribers that touch the user interface hop there themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/Atomic.h"
#include "kit/link/transport/NetworkConnectionState.h"
#include "kit/link/transport/NetworkError.h"
#include "kit/media/ByteBuffer.h"
#include "kit/messages/SorvenMessage.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/reactive/Reactive.h"

namespace sorven {

class NetworkConnection : public std::enable_shared_from_this<NetworkConnection> {
public:
    using State = NetworkConnectionState;
    // Called once with no error on success, or with what went wrong.
    using SendCompletion = std::function<void(const std::optional<NetworkError>& error)>;

    virtual ~NetworkConnection();
    NetworkConnection(const NetworkConnection&) = delete;
    NetworkConnection& operator=(const NetworkConnection&) = delete;

    // Unique among the links of this process; random from run to run.
    std::int64_t id() const { return id_; }

    bool isConnected() const { return isConnected_.get(); }
    AnyPublisher<bool> isConnectedPublisher() const { return isConnected_.publisher(); }
    // Each received message once, on the receiving queue; nothing is kept, so
    // a subscriber sees only messages that arrive after it subscribed. A frame
    // of kind `invalid` publishes nothing.
    AnyPublisher<std::optional<SorvenMessage>> receivedMessagePublisher() const { return receivedMessage_.publisher(); }
    std::optional<State> state() const { return state_.get(); }
    AnyPublisher<std::optional<State>> statePublisher() const { return state_.publisher(); }

    // Provided by every concrete link.
    virtual void start() = 0;
    virtual void cancel() = 0;
    virtual void send(SorvenMessage message, SendCompletion completion = nullptr) = 0;
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, SorvenMessage> &&
             std::is_constructible_v<SorvenMessage, T>) void send(T message, SendCompletion completion = nullptr) {
        send(SorvenMessage(std::move(message)), std::move(completion));
    }

    // The receive step: called once per received body, on the receiving
    // queue. A body that does not decode is logged (once per distinct error)
    // and dropped. A message that expects an answer is answered through this
    // link's `send` with success.
    void decodeAndHandleResponse(const ByteBuffer& data, SorvenMessageType messageType);

    // While set, the receive step takes nothing but a phone's announcement
    // (NetworkDevice): every other body is dropped undecoded and unanswered,
    // and a stream link accepts only small bodies. For links from anyone on
    // the network until they say who they are. Any thread.
    void receiveAnnouncementOnly(bool only) { announcementOnly_.store(only); }
    bool receivesAnnouncementOnly() const { return announcementOnly_.load(); }

    virtual std::string description() const;

    // The address of a peer that reached this process over the network
    // (an accepted TCP link); nothing for links from this machine's own
    // processes or devices (USB, local sockets) and for outgoing links.
    virtual std::optional<std::string> networkPeerAddress() const { return std::nullopt; }

    // The record's type name of a kind, as logs and message contexts name it
    // ("DALMessage", "RawHEVCData", ...).
    static std::string_view recordName(SorvenMessageType type);

protected:
    NetworkConnection();

    // Assigns the state, then the connected flag (true exactly in ready).
    void setState(State state);

    // Keeps `completion` until the answer to request `id` arrives; an empty
    // completion forgets any kept one.
    void registerRequest(const UuidBytes& id, SendCompletion completion);
    std::size_t pendingRequestCount() const;

private:
    const std::int64_t id_;
    Published<bool> isConnected_{false};
    FrameStream<std::optional<SorvenMessage>> receivedMessage_;
    Atomic<std::map<UuidBytes, SendCompletion>> requestHandlersById_;
    std::atomic<bool> announcementOnly_{false};
    Published<std::optional<State>> state_{std::nullopt};
};

}  // namespace sorven
