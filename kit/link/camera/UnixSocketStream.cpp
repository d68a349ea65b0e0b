/*
 * Passes a socket stream's state changes, read failures and frames from its StreamConnection base
 * straight on to the owner's handlers, unaltered and without a queue hop.
 */
#include "kit/link/camera/UnixSocketStream.h"

namespace sorven {

UnixSocketStream::UnixSocketStream(asio::local::stream_protocol::socket socket, ConnectionParameters parameters,
                                   Handlers handlers)
    : StreamConnection(std::move(socket), std::move(parameters), "UnixSocketNetworkConnection"),
      handlers_(std::move(handlers)) {}

void UnixSocketStream::stateDidChange(const State& state) {
    // A handler left empty is skipped, since calling an empty std::function throws.
    if (handlers_.stateChanged) handlers_.stateChanged(state);
}

void UnixSocketStream::receiveDidFail(const std::error_code& error) {
    if (handlers_.receiveFailed) handlers_.receiveFailed(error);
}

void UnixSocketStream::handleFrame(SorvenMessageType type, const ByteBuffer& body) {
    if (handlers_.bodyReceived) handlers_.bodyReceived(type, body);
}

}  // namespace sorven
