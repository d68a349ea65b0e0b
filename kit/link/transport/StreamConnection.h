// A message link over an Asio stream socket (TCP or Unix-domain) carrying
// type-length frames: the part every socket link shares. It opens an
// outgoing socket or takes an accepted one, reads frames straight into the
// framer's buffer and hands each body to the receive step, and writes
// header and body together without copying the body.
//
// Everything about the socket happens on the connection queue: the socket's
// completions are bound to it, so reads, writes, state changes and received
// messages are serial without a lock. Sends are encoded on the send queue,
// off the caller's thread, in the order they were made.
//
// `cancel` closes only the sending direction once everything sent before it
// has gone out; the link ends when the peer closes too, or after
// `closeDeadline` so that a silent peer cannot hold the socket for ever.
//
// A peer decides neither how much the link buffers for it nor for how long:
// large bodies get memory as their bytes arrive, from a budget every link of
// the process shares; a frame left unfinished past the parameters' deadline,
// or more unread output than `maximumBacklogBytes`, drops the link, and work
// still queued for a dropped link is discarded rather than done.
//
// Make instances with std::make_shared: the link reaches itself weakly, so
// dropping the last reference closes the socket.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "kit/link/transport/ConnectionParameters.h"
#include "kit/link/transport/NetworkConnection.h"
#include "kit/link/transport/NetworkEndpoint.h"
#include "kit/link/transport/NetworkInterface.h"
#include "kit/link/transport/ServiceResolver.h"
#include "kit/platform/DispatchQueue.h"

namespace sorven {

template <class Protocol>
class StreamConnection : public NetworkConnection {
public:
    using Socket = typename Protocol::socket;

    static constexpr Duration closeDeadline = std::chrono::seconds(3);
    // Between connection attempts of an outgoing link that is waiting.
    static constexpr Duration retryInterval = std::chrono::seconds(2);

    // The labels of the link's two queues: where the socket is driven, and
    // where outgoing messages are encoded.
    struct QueueLabels {
        std::string connection;
        std::string send;
    };

    // An accepted, connected socket. `component` names the queues:
    // "co.sorven.<component>.<id>" and "co.sorven.<component>.send.<id>".
    StreamConnection(Socket socket, ConnectionParameters parameters, std::string_view component = "NetworkConnection");
    StreamConnection(Socket socket, ConnectionParameters parameters, QueueLabels labels);
    // An outgoing link to `endpoint`, opened by `start`. A service endpoint
    // that is not resolved yet needs `resolver`.
    StreamConnection(NetworkEndpoint endpoint, ConnectionParameters parameters,
                     std::string_view component = "NetworkConnection",
                     std::shared_ptr<ServiceResolver> resolver = nullptr);
    ~StreamConnection() override;

    void start() override;
    void cancel() override;
    using NetworkConnection::send;
    void send(SorvenMessage message, SendCompletion completion = nullptr) override;
    // Sends a body that is encoded already (the same frame may go to many
    // links: the body is shared, not copied). Ordered with `send`.
    void sendFrame(SorvenMessageType type, ByteBuffer body, SendCompletion completion = nullptr);
    // The same for a body in pieces (a packed access unit's header and its
    // payload), written with the header in one gathered write.
    void sendFrame(SorvenMessageType type, BlockBuffer body, SendCompletion completion = nullptr);

    // The peer: the outgoing endpoint, or the accepted socket's remote end.
    const NetworkEndpoint& remoteEndpoint() const { return remoteEndpoint_; }
    const ConnectionParameters& parameters() const { return parameters_; }
    // The local interface the link runs over, once known (TCP only).
    std::optional<NetworkInterface> localInterface() const;
    bool isOutgoing() const { return outgoing_; }

    DispatchQueue& connectionQueue() const;
    DispatchQueue& sendQueue() const;

    // Who is at the other end, as log lines name it: the peer's address, or
    // for a local socket what is known about the process.
    virtual std::string peerName() const;

protected:
    // Hooks, all called on the connection queue while the link is alive.
    virtual void stateDidChange(const State&) {}
    virtual void receiveDidFail(const std::error_code&) {}
    virtual void encodingDidFail(SorvenMessageType, const std::string& /*description*/) {}
    virtual void handleFrame(SorvenMessageType type, const ByteBuffer& body) { decodeAndHandleResponse(body, type); }
    // Writing failed: logged as "Error writing output: ..." (at debug level
    // when the peer merely went away). The link itself goes on.
    virtual void writeDidFail(const std::error_code& error);
    // The link is being dropped for what its peer did (`detail` says what);
    // logged as a warning naming the peer, at most once per peer and reason
    // per interval.
    virtual void linkDropped(const std::error_code& reason, const std::string& detail);

private:
    struct Core;
    const NetworkEndpoint remoteEndpoint_;
    const ConnectionParameters parameters_;
    const bool outgoing_;
    std::shared_ptr<Core> core_;
};

}  // namespace sorven
