// Avahi's error numbers as std::error_code values. A lost connection to the
// daemon maps to TransportError::serviceDiscoveryLost, the one failure the
// listener and the browser recover from by starting over.
#pragma once

#include <system_error>

namespace sorven {

const std::error_category& avahiErrorCategory();

std::error_code avahiError(int code);

// The daemon's refusal to serve this process (its D-Bus policy): the nearest
// thing Linux has to being denied the local network.
bool isAccessDenied(const std::error_code& error);

}  // namespace sorven
