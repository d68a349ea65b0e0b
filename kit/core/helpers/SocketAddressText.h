// Socket addresses held as raw bytes (as the network layer hands out peer and
// interface addresses) shown as numeric host text: "127.0.0.1", "::1".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sorven {

// The bytes read as a sockaddr_in or sockaddr_in6, as told by the address
// family they begin with. A buffer too short for its family, an unknown
// family or an empty buffer gives the empty text.
std::string ipAddress(std::span<const std::uint8_t> socketAddress);

// `ipAddress` of each buffer, in order.
std::vector<std::string> stringifyAddresses(const std::vector<std::vector<std::uint8_t>>& socketAddresses);

}  // namespace sorven
