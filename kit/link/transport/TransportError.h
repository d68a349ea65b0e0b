// Failures the link layer itself detects (as opposed to the socket's own
// errors), as std::error_code values so they travel in connection and
// listener states beside the operating system's errors.
#pragma once

#include <system_error>

namespace sorven {

enum class TransportError {
    frameTooLarge = 1,          // a peer announced a body beyond the receive bound
    noSuitableInterface,        // the route to the peer is not over an interface the parameters allow
    unresolvedService,          // a service endpoint could not be resolved to an address
    serviceDiscoveryLost,       // the connection to the service-discovery daemon was lost
    backlogExceeded,            // the peer left more unread than the link may hold for it
    bodyBudgetExceeded,         // unfinished bodies of all links would exceed the process's budget
    frameStalled,               // the peer stopped sending in the middle of a frame
    socketInUse,                // another process accepts on the socket path
    socketDirectoryNotPrivate,  // the socket's directory is not this user's own with mode 0700
    socketHeldByOther,          // a process that does not speak the link's protocol accepts on the socket path
};

const std::error_category& transportErrorCategory();

// True for the errors that only say the peer went away (reset, broken pipe,
// aborted): not a fault of this side, so not worth an error line.
bool isPeerGone(const std::error_code& error);

inline std::error_code make_error_code(TransportError e) { return {static_cast<int>(e), transportErrorCategory()}; }

}  // namespace sorven

template <>
struct std::is_error_code_enum<sorven::TransportError> : std::true_type {};
