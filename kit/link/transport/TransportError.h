// Failures the link layer itself detects (as opposed to the socket's own
// errors), as std::error_code values so they travel in connection and
// listener states beside the operating system's errors.
#pragma once

#include <system_error>

namespace sorven {

enum class TransportError {
    frameTooLarge = 1,     // a peer announced a body beyond the receive bound
    noSuitableInterface,   // the route to the peer is not over an interface the parameters allow
    unresolvedService,     // a service endpoint could not be resolved to an address
    serviceDiscoveryLost,  // the connection to the service-discovery daemon was lost
};

const std::error_category& transportErrorCategory();

inline std::error_code make_error_code(TransportError e) { return {static_cast<int>(e), transportErrorCategory()}; }

}  // namespace sorven

template <>
struct std::is_error_code_enum<sorven::TransportError> : std::true_type {};
