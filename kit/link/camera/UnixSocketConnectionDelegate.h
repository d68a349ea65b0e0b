// What a camera client's connection on the application's side reports to its
// owner: every state change of its socket and every message it receives.
// Both are called on the connection's own queue.
#pragma once

#include "kit/link/transport/NetworkConnectionState.h"
#include "kit/messages/SorvenMessage.h"

namespace sorven {

class UnixSocketConnection;

class UnixSocketConnectionDelegate {
public:
    virtual ~UnixSocketConnectionDelegate() = default;
    virtual void connection(UnixSocketConnection& connection, const NetworkConnectionState& didChange) = 0;
    virtual void connection(UnixSocketConnection& connection, const SorvenMessage& didReceive) = 0;
};

}  // namespace sorven
