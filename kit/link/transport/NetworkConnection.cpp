/*
 * Turns a received body into a message, publishes it, and then settles requests in both
 * directions: it answers a message that expects an answer and completes this side's handler when a
 * `Response` comes in. Handlers wait in a guarded map keyed by request id, filled by
 * `registerRequest`. Answers leave through the virtual `send`, so this base needs no knowledge of
 * the transport.
 */
#include "kit/link/transport/NetworkConnection.h"

#include <array>

#include "kit/core/Log.h"
#include "kit/messages/SorvenMessageCodec.h"

namespace sorven {

namespace {

std::int64_t randomID() {
    // A fresh random UUID folded to 64 bits: unique enough among the links of
    // one process, and different on every run.
    UuidBytes bytes = makeUuidBytes();
    std::uint64_t value = 0;
    // The multiplication comes before the xor, and unsigned overflow wraps. Bytes 1 and 2 give 1,
    // then 1099511628211 ^ 2 = 1099511628209.
    for (std::size_t i = 0; i < bytes.size(); ++i) value = value * 1099511628211ull ^ bytes[i];
    return static_cast<std::int64_t>(value);
}

}  // namespace

NetworkConnection::NetworkConnection() : id_(randomID()) {}

NetworkConnection::~NetworkConnection() = default;

std::string NetworkConnection::description() const {
    auto s = state();
    return "NetworkConnection(connectionID: " + std::to_string(id_) + ", state: " + (s ? s->description() : "nil") +
           ")";
}

std::string_view NetworkConnection::recordName(SorvenMessageType type) {
    // Indexed by the type's raw value, so the order must follow the enum's numbering. A value past
    // the end is named "invalid".
    static constexpr std::array<std::string_view, sorvenMessageTypeCount> names{
        "invalid",
        "H264Data",
        "HEVCData",
        "FileData",
        "PixelBufferMessage",
        "DALMessage",
        "ClientVideoPipelineSettings",
        "GeneralSettings",
        "DeviceInformation",
        "NetworkDevice",
        "RequestNetworkDevice",
        "RealtimeStats",
        "RecordingLibrary",
        "Response",
        "DALStatsMessage",
        "RawH264Data",
        "RawHEVCData",
        "WatchAction",
    };
    auto raw = rawValue(type);
    return raw < names.size() ? names[raw] : std::string_view("invalid");
}

void NetworkConnection::setState(State state) {
    // Read before `state` is moved from.
    bool ready = state.kind() == State::Kind::ready;
    state_.set(std::move(state));
    isConnected_.set(ready);
}

void NetworkConnection::registerRequest(const UuidBytes& id, SendCompletion completion) {
    requestHandlersById_.mutate([&](auto& handlers) {
        if (completion)
            handlers[id] = std::move(completion);
        else
            handlers.erase(id);
    });
}

std::size_t NetworkConnection::pendingRequestCount() const { return requestHandlersById_.value().size(); }

void NetworkConnection::decodeAndHandleResponse(const ByteBuffer& data, SorvenMessageType messageType) {
    if (announcementOnly_.load() && messageType != SorvenMessageType::networkDevice) return;
    auto decoded = SorvenMessageCodec::decode(messageType, data);
    // Nothing is published or answered for such a body, and a handler waiting for it stays
    // registered.
    if (!decoded) {
        Log::error("Error decoding message: " + decoded.error().description(), true);
        return;
    }
    std::optional<SorvenMessage>& message = decoded.value();

    std::optional<UuidBytes> answerID;
    std::optional<Response> response;
    if (message) {
        answerID = expectedResponseID(*message);
        if (auto* r = std::get_if<Response>(&*message)) response = *r;
    }

    receivedMessage_.send(message);

    // Success here means the message was decoded and published, not that a subscriber acted on it.
    if (answerID) send(Response(*answerID, true));

    if (response) {
        // Taken out under the guard and called outside it, so a handler may
        // send (and register) again without deadlocking.
        SendCompletion handler = requestHandlersById_.mutate([&](auto& handlers) {
            // Stays empty for an unknown id. Since a found handler is erased, a repeated response
            // finds nothing and the handler runs once.
            SendCompletion found;
            if (auto it = handlers.find(response->id); it != handlers.end()) {
                found = std::move(it->second);
                handlers.erase(it);
            }
            return found;
        });
        if (handler) {
            // A refusal is reported as a failure: the request did not succeed.
            if (response->success)
                handler(std::nullopt);
            else
                handler(NetworkError::custom("The peer answered the request with failure"));
        }
    }
}

}  // namespace sorven
