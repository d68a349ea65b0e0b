/*
 * Looks up this machine's network interfaces by index, name or local address and classifies them
 * from sysfs. Index and name lookups check the input, ask the system for the other half, then read
 * the type; the address lookup walks the interface list and finishes through the name lookup. A
 * failed lookup gives nothing.
 */
#include "kit/link/transport/NetworkInterface.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>

#include <filesystem>
#include <fstream>

namespace sorven {

namespace {

NetworkInterface::Type typeOf(const std::string& name) {
    std::filesystem::path device = std::filesystem::path("/sys/class/net") / name;
    std::error_code ec;
    // Wireless has to be tested first: Linux Wi-Fi devices usually report the Ethernet hardware
    // type as well, so the check below would call them wired.
    if (std::filesystem::exists(device / "wireless", ec) || std::filesystem::exists(device / "phy80211", ec))
        return NetworkInterface::Type::wifi;
    int arpType = -1;
    std::ifstream(device / "type") >> arpType;
    if (arpType == ARPHRD_LOOPBACK) return NetworkInterface::Type::loopback;
    if (arpType == ARPHRD_ETHER) return NetworkInterface::Type::wiredEthernet;
    return NetworkInterface::Type::other;
}

}  // namespace

std::optional<NetworkInterface> NetworkInterface::withIndex(unsigned index) {
    char buffer[IF_NAMESIZE] = {};
    if (index == 0 || !if_indextoname(index, buffer)) return std::nullopt;
    std::string name(buffer);
    return NetworkInterface(name, index, typeOf(name));
}

std::optional<NetworkInterface> NetworkInterface::named(std::string_view name) {
    std::string text(name);
    // IF_NAMESIZE counts the terminating null, so with its Linux value of 16 the longest name
    // accepted has 15 characters.
    if (text.empty() || text.size() >= IF_NAMESIZE) return std::nullopt;
    unsigned index = if_nametoindex(text.c_str());
    if (index == 0) return std::nullopt;
    return NetworkInterface(text, index, typeOf(text));
}

std::optional<NetworkInterface> NetworkInterface::forLocalAddress(std::string_view address) {
    // Dual-stack sockets report IPv4 peers as mapped IPv6 addresses, and
    // link-local ones carry their zone; getifaddrs prints neither.
    if (address.starts_with("::ffff:") && address.find('.') != std::string_view::npos) address.remove_prefix(7);
    if (auto zone = address.find('%'); zone != std::string_view::npos) address = address.substr(0, zone);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::optional<NetworkInterface> found;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_name) continue;
        char text[INET6_ADDRSTRLEN] = {};
        int family = entry->ifa_addr->sa_family;
        const void* raw = nullptr;
        if (family == AF_INET)
            raw = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        else if (family == AF_INET6)
            raw = &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
        if (!raw || !inet_ntop(family, raw, text, sizeof text)) continue;
        // The match is on exact text, so the address must be spelled as inet_ntop writes it. If
        // the interface has vanished since the list was taken, named gives nothing and the loop
        // goes on.
        if (address == text) found = named(entry->ifa_name);
    }
    freeifaddrs(list);
    return found;
}

}  // namespace sorven
