// An address phone-sim may connect to, as written on its command line and in
// its "connect" command: HOST:PORT with a loopback host (127.0.0.0/8,
// "localhost", or ::1 written "[::1]") and a port from 1 to 65535.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sorven::tools {

struct LoopbackEndpoint {
    std::string host;  // an address, brackets removed ("localhost" becomes 127.0.0.1)
    std::uint16_t port = 0;

    // Nothing, with `problem` saying what is wrong, for text that is not such
    // an address.
    static std::optional<LoopbackEndpoint> parse(const std::string& text, std::string& problem);
};

}  // namespace sorven::tools
