/*
 * Forms the outer shell of a socket link: the constructors hand the socket to a shared core, and
 * the other methods pass work to that core's queues. A message is first admitted by its estimated
 * cost on the caller's thread, then encoded and framed on the send queue before it is enqueued in
 * the core; a ready-made body skips the encoding but keeps its place in the order. Blocks queued
 * here refer to the link only weakly, so waiting work does not keep it alive.
 */
#include "kit/link/transport/StreamConnection.h"

#include <limits>

#include "kit/core/Log.h"
#include "kit/link/transport/RateLimitedLog.h"
#include "kit/link/transport/StreamConnectionCore.h"
#include "kit/link/transport/StreamConnectionOpening.h"
#include "kit/link/transport/StreamConnectionTransfer.h"
#include "kit/messages/SorvenMessageCodec.h"
#include "kit/platform/WorkerPool.h"

namespace sorven {

// The peer's address is read in the initialiser list, before the body moves the socket into the
// core. With the default component and id 7 the queues are called "co.sorven.NetworkConnection.7"
// and "co.sorven.NetworkConnection.send.7".
template <class Protocol>
StreamConnection<Protocol>::StreamConnection(Socket socket, ConnectionParameters parameters, std::string_view component)
    : remoteEndpoint_(stream::remoteOf<Protocol>(socket)), parameters_(std::move(parameters)), outgoing_(false) {
    std::string prefix = "co.sorven." + std::string(component) + ".";
    core_ = std::make_shared<Core>(prefix + std::to_string(id()), prefix + "send." + std::to_string(id()),
                                   std::move(socket), parameters_, remoteEndpoint_, nullptr, false);
}

template <class Protocol>
StreamConnection<Protocol>::StreamConnection(Socket socket, ConnectionParameters parameters, QueueLabels labels)
    : remoteEndpoint_(stream::remoteOf<Protocol>(socket)), parameters_(std::move(parameters)), outgoing_(false) {
    core_ = std::make_shared<Core>(std::move(labels.connection), std::move(labels.send), std::move(socket), parameters_,
                                   remoteEndpoint_, nullptr, false);
}

template <class Protocol>
StreamConnection<Protocol>::StreamConnection(NetworkEndpoint endpoint, ConnectionParameters parameters,
                                             std::string_view component, std::shared_ptr<ServiceResolver> resolver)
    : remoteEndpoint_(std::move(endpoint)), parameters_(std::move(parameters)), outgoing_(true) {
    std::string prefix = "co.sorven." + std::string(component) + ".";
    core_ = std::make_shared<Core>(prefix + std::to_string(id()), prefix + "send." + std::to_string(id()),
                                   Socket(WorkerPool::shared().context()), parameters_, remoteEndpoint_,
                                   std::move(resolver), true);
}

// The posted block captures the core and not this, because it may run after the link is gone.
template <class Protocol>
StreamConnection<Protocol>::~StreamConnection() {
    // The socket and its buffers belong to the core, which pending operations
    // keep alive; closing it on its queue ends them.
    core_->queue->post([core = core_] { core->closeNow(asio::error::operation_aborted); });
}

template <class Protocol>
void StreamConnection<Protocol>::start() {
    // This needs a shared_ptr that already owns the link, so start cannot be called from a
    // constructor.
    auto self = std::static_pointer_cast<StreamConnection>(shared_from_this());
    core_->queue->post([core = core_, weak = std::weak_ptr<StreamConnection>(self)] {
        // The owner is set on the connection queue before the core starts, so the core can already
        // reach the link when it begins work.
        core->owner = weak;
        core->start();
    });
}

template <class Protocol>
void StreamConnection<Protocol>::cancel() {
    // Behind every send made before it, so those go out first.
    StreamOutbox::Frame marker;
    marker.final = true;
    core_->enqueueInOrder(std::move(marker));
}

template <class Protocol>
void StreamConnection<Protocol>::send(SorvenMessage message, SendCompletion completion) {
    // A request's completion waits for its answer; it is kept before the
    // message is even encoded, so no answer can arrive unclaimed.
    auto requestID = expectedResponseID(message);
    if (requestID) registerRequest(*requestID, completion);
    // The encoded size is not known yet, so an estimate is charged now and swapped for the real
    // cost later. Each way out of the queued block has to give the estimate back, or the backlog
    // would look fuller than it is.
    const std::size_t estimate = stream::waitingCost(message);
    if (auto refused = core_->admit(estimate)) {
        if (completion && !requestID)
            core_->sends.post([completion, refused] { completion(NetworkError::nwError(refused)); });
        return;
    }
    std::weak_ptr<StreamConnection> weak = std::static_pointer_cast<StreamConnection>(shared_from_this());
    core_->throughSendQueue([weak, requestID, estimate, message = std::move(message),
                             completion = std::move(completion)](Core& core) mutable {
        if (core.closing) {
            // The link is over: what still waited for it is dropped unencoded.
            core.admitted -= estimate;
            if (completion && !requestID) completion(NetworkError::nwError(asio::error::operation_aborted));
            return;
        }
        SorvenMessageType type = sorvenMessageType(message);
        auto encoded = SorvenMessageCodec::encodePieces(message);
        if (!encoded) {
            core.admitted -= estimate;
            if (completion) completion(NetworkError::encoding());
            // The hook has to run on the connection queue, so the report hops there and is dropped
            // if the link is gone by then.
            core.queue->post([weak, type, description = encoded.error().description()] {
                if (auto owner = weak.lock()) owner->encodingDidFail(type, description);
            });
            return;
        }
        StreamOutbox::Frame frame;
        frame.body = std::move(encoded).value();
        frame.header =
            TLVFramingProtocol::makeHeader(rawValue(type), static_cast<std::uint32_t>(frame.body.dataLength()));
        frame.completion = std::move(completion);
        frame.awaitsResponse = requestID.has_value();
        // The estimate made way for the frame as it really is.
        frame.accounted = StreamOutbox::cost(frame.body.dataLength());
        // Adding before subtracting means the total briefly reads too high rather than too low.
        // With an estimate of 1,000 and a real cost of 1,200 the net change is 200.
        core.admitted += frame.accounted;
        core.admitted -= estimate;
        core.enqueue(std::move(frame));
    });
}

template <class Protocol>
void StreamConnection<Protocol>::sendFrame(SorvenMessageType type, ByteBuffer body, SendCompletion completion) {
    sendFrame(type, BlockBuffer(std::move(body)), std::move(completion));
}

template <class Protocol>
void StreamConnection<Protocol>::sendFrame(SorvenMessageType type, BlockBuffer body, SendCompletion completion) {
    // The header is given the length as 32 bits, so 4,294,967,295 bytes is the largest body. This
    // refusal calls the completion at once on the caller's thread, unlike the one below, which
    // goes through the send queue.
    if (body.dataLength() > std::numeric_limits<std::uint32_t>::max()) {
        if (completion) completion(NetworkError::encoding());
        return;
    }
    const std::size_t cost = StreamOutbox::cost(body.dataLength());
    if (auto refused = core_->admit(cost)) {
        if (completion) core_->sends.post([completion, refused] { completion(NetworkError::nwError(refused)); });
        return;
    }
    StreamOutbox::Frame frame;
    // The header must be made before the next line moves the body away, since it needs the body's
    // length.
    frame.header = TLVFramingProtocol::makeHeader(rawValue(type), static_cast<std::uint32_t>(body.dataLength()));
    frame.body = std::move(body);
    frame.completion = std::move(completion);
    frame.accounted = cost;
    core_->enqueueInOrder(std::move(frame));
}

// An unnamed local socket, as connecting clients usually have, gives neither name nor path and
// ends at the fixed text.
template <class Protocol>
std::string StreamConnection<Protocol>::peerName() const {
    if (auto name = remoteEndpoint_.name(); name && !name->empty()) return *name;
    if (!remoteEndpoint_.path().empty()) return remoteEndpoint_.path();
    return "a local process";
}

template <class Protocol>
void StreamConnection<Protocol>::writeDidFail(const std::error_code& error) {
    if (isPeerGone(error))
        Log::debug("Error writing output: " + error.message());
    else
        Log::error("Error writing output: " + error.message());
}

template <class Protocol>
void StreamConnection<Protocol>::linkDropped(const std::error_code& reason, const std::string& detail) {
    // Peers that misbehave in a loop would otherwise fill the log.
    static RateLimitedLog log(HostClock::shared());
    auto peer = peerName();
    // The key joins peer and reason but leaves out the detail: two reasons from one peer get a
    // line each, while one reason with changing details is held to one line per interval.
    log.warning(peer + "/" + reason.message(), "Dropped the link to " + peer + ": " + detail);
}

template <class Protocol>
std::optional<NetworkInterface> StreamConnection<Protocol>::localInterface() const {
    return core_->localInterface.value();
}

template <class Protocol>
DispatchQueue& StreamConnection<Protocol>::connectionQueue() const {
    return *core_->queue;
}

template <class Protocol>
DispatchQueue& StreamConnection<Protocol>::sendQueue() const {
    return core_->sends;
}

// The member definitions live in this source file, so a link over another protocol needs its own
// line here or the program will fail to link.
template class StreamConnection<asio::ip::tcp>;
template class StreamConnection<asio::local::stream_protocol>;

}  // namespace sorven
