#include "kit/core/helpers/SocketAddressText.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace sorven {

std::string ipAddress(std::span<const std::uint8_t> bytes) {
    // Linux socket addresses carry no length byte: the family decides how
    // many bytes make the address, and nothing past the buffer is read.
    sa_family_t family;
    if (bytes.size() < sizeof family) return {};
    std::memcpy(&family, bytes.data(), sizeof family);
    socklen_t length;
    switch (family) {
        case AF_INET: length = sizeof(sockaddr_in); break;
        case AF_INET6: length = sizeof(sockaddr_in6); break;
        default: return {};
    }
    if (bytes.size() < length) return {};
    sockaddr_storage address{};  // aligned copy: the caller's bytes may sit anywhere
    std::memcpy(&address, bytes.data(), length);
    char host[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0)
        return {};
    return host;
}

std::vector<std::string> stringifyAddresses(const std::vector<std::vector<std::uint8_t>>& socketAddresses) {
    std::vector<std::string> texts;
    texts.reserve(socketAddresses.size());
    for (const auto& bytes : socketAddresses) texts.push_back(ipAddress(bytes));
    return texts;
}

}  // namespace sorven
