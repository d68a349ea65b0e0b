/*
 * Builds the two ready-made parameter sets, puts the socket options of a set on an open TCP
 * socket, and judges whether an interface satisfies it. The factories only fill in values; the
 * kernel sees nothing until `applyTo` runs. That step leaves the connect time-out, the send buffer
 * size and the local endpoint alone. The peer-to-peer flag and the required interface name chosen
 * in `sorvenTCP` are what `allows` later checks an interface against.
 */
#include "kit/link/transport/ConnectionParameters.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "kit/core/Log.h"
#include "kit/platform/Once.h"

namespace sorven {

namespace {

// Linux caps TCP_MAXSEG at 32767 and refuses larger values outright, and on
// loopback or Wi-Fi the kernel's own segment size is already what the path
// allows; asking for more buys nothing, so larger requests are skipped.
constexpr int largestSettableSegmentSize = 32767;

void setOption(asio::ip::tcp::socket& socket, int level, int name, int value, const char* what) {
    if (::setsockopt(socket.native_handle(), level, name, &value, sizeof value) != 0) {
        // Captured before the log text is built, since those calls may change errno.
        std::error_code error(errno, std::generic_category());
        Log::debug(std::string("Could not set ") + what + ": " + error.message());
    }
}

}  // namespace

ConnectionParameters ConnectionParameters::sorvenTCP(bool usePeerToPeer, UnfinishedBodyBudget& budget) {
    ConnectionParameters parameters{.bodyBudget = budget};
    parameters.tcp.enableKeepalive = true;
    // An idle link whose peer has vanished is given up after about 6 s: 2 s until the first probe,
    // then two waits of 2 s.
    parameters.tcp.keepaliveIdle = std::chrono::seconds(2);
    parameters.tcp.keepaliveCount = 2;
    parameters.tcp.keepaliveInterval = std::chrono::seconds(2);
    parameters.tcp.connectionTimeout = std::chrono::seconds(5);
    parameters.tcp.noDelay = true;
    // 1,048,576 is above `largestSettableSegmentSize`, so `applyTo` logs it and leaves the
    // kernel's segment size in place.
    parameters.tcp.maximumSegmentSize = 0x100000;
    parameters.includePeerToPeer = usePeerToPeer;
    // The lookup is made once, here. An interface that appears later is not required by these
    // parameters, though `allows` still accepts it.
    if (usePeerToPeer) {
        // Linux has no peer-to-peer Wi-Fi interface; requiring one that does
        // not exist would make every link unusable, so only an existing one
        // is required.
        if (NetworkInterface::named(NetworkInterface::peerToPeerName))
            parameters.requiredInterface = std::string(NetworkInterface::peerToPeerName);
        else
            Log::debug("No peer-to-peer interface on this machine; no interface is required");
    }
    parameters.framed = true;
    return parameters;
}

std::pair<NetworkEndpoint, ConnectionParameters> ConnectionParameters::unixSocket(const std::string& path,
                                                                                  UnfinishedBodyBudget& budget) {
    auto endpoint = NetworkEndpoint::unixPath(path);
    ConnectionParameters parameters{.bodyBudget = budget};
    parameters.requiredLocalEndpoint = endpoint;
    parameters.framed = true;
    parameters.sendBufferSize = 1 << 20;
    return {endpoint, parameters};
}

void ConnectionParameters::applyTo(asio::ip::tcp::socket& socket) const {
    if (!socket.is_open()) return;
    if (tcp.enableKeepalive) {
        setOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE");
        // Linux refuses zero for these three options, so a zero field means the kernel's default
        // stays.
        if (tcp.keepaliveIdle.count() > 0)
            setOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(tcp.keepaliveIdle.count()), "TCP_KEEPIDLE");
        if (tcp.keepaliveInterval.count() > 0)
            setOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(tcp.keepaliveInterval.count()),
                      "TCP_KEEPINTVL");
        if (tcp.keepaliveCount > 0) setOption(socket, IPPROTO_TCP, TCP_KEEPCNT, tcp.keepaliveCount, "TCP_KEEPCNT");
    }
    if (tcp.noDelay) setOption(socket, IPPROTO_TCP, TCP_NODELAY, 1, "TCP_NODELAY");
    if (tcp.maximumSegmentSize > largestSettableSegmentSize) {
        once(SorvenOnceToken::sorven("ConnectionParameters.maximumSegmentSize"), [&] {
            Log::debug("Maximum segment size " + std::to_string(tcp.maximumSegmentSize) +
                       " cannot be set on Linux; the kernel's value is kept");
        });
    } else if (tcp.maximumSegmentSize > 0) {
        setOption(socket, IPPROTO_TCP, TCP_MAXSEG, tcp.maximumSegmentSize, "TCP_MAXSEG");
    }
    // Set directly because `setOption` passes an int, while this option takes the interface name
    // and its length. A failed bind leaves the choice of interface to routing.
    if (requiredInterface) {
        const std::string& name = *requiredInterface;
        if (::setsockopt(socket.native_handle(), SOL_SOCKET, SO_BINDTODEVICE, name.c_str(),
                         static_cast<socklen_t>(name.size())) != 0) {
            std::error_code error(errno, std::generic_category());
            Log::debug("Could not bind the socket to " + name + ": " + error.message());
        }
    }
}

bool ConnectionParameters::allows(const NetworkInterface& interface) const {
    // Tested first, so loopback passes even when another interface is required by name. The tests
    // below must all hold: a peer-to-peer interface is refused while `includePeerToPeer` is off,
    // even if it is the one required.
    if (interface.isLoopback()) return true;
    if (interface.isWirelessPeerToPeer() && !includePeerToPeer) return false;
    if (requiredInterface && interface.name() != *requiredInterface) return false;
    if (requiredInterfaceType && interface.type() != *requiredInterfaceType) return false;
    return true;
}

}  // namespace sorven
