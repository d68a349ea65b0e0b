/*
 * Takes the text apart at its last colon, then checks the brackets, the port and finally the host,
 * reporting the first problem met.
 */
#include "LoopbackEndpoint.h"

#include <cctype>

#include "LoopbackResolver.h"

namespace sorven::tools {

std::optional<LoopbackEndpoint> LoopbackEndpoint::parse(const std::string& text, std::string& problem) {
    // The last colon separates the port, so "[::1]:80" splits into "[::1]" and "80".
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        problem = "expected HOST:PORT, got \"" + text + "\"";
        return std::nullopt;
    }
    std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        problem = "write an IPv6 address in brackets, as in [::1]:PORT";
        return std::nullopt;
    }
    // Nine digits at most fit even a 32-bit long, so `stol` below cannot overflow; signs and
    // spaces are refused too.
    if (portText.size() > 9 || portText.find_first_not_of("0123456789") != std::string::npos) {
        problem = "the port must be a number from 1 to 65535, got \"" + portText + "\"";
        return std::nullopt;
    }
    const long port = std::stol(portText);
    if (port > 65535) {
        problem = "port " + portText + " is above 65535";
        return std::nullopt;
    }
    if (port < 1) {
        problem = "the port must be a number from 1 to 65535, got " + portText;
        return std::nullopt;
    }
    // Needs the host without brackets, as the address parser does not take them.
    if (!LoopbackResolver::isLoopbackHost(host)) {
        problem = "only loopback addresses are allowed: " + host;
        return std::nullopt;
    }
    // Storing the literal address spares a name lookup when connecting.
    return LoopbackEndpoint{host == "localhost" ? "127.0.0.1" : host, static_cast<std::uint16_t>(port)};
}

}  // namespace sorven::tools
