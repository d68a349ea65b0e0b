// How a stream link is set up: the TCP options (keep-alive, no delay,
// connect time-out), which interfaces it may use, a local endpoint to bind,
// whether the type-length framer runs on top and what a peer may make the
// link hold. `sorvenTCP` is the phone link's set, `unixSocket` the virtual
// camera socket's.
#pragma once

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "kit/link/transport/NetworkEndpoint.h"
#include "kit/link/transport/NetworkInterface.h"
#include "kit/link/transport/UnfinishedBodyBudget.h"
#include "kit/platform/Clock.h"

namespace sorven {

struct TCPOptions {
    bool enableKeepalive = false;
    std::chrono::seconds keepaliveIdle{0};
    std::chrono::seconds keepaliveInterval{0};
    int keepaliveCount = 0;
    // Zero: no time-out of our own (the kernel's SYN retries decide).
    Duration connectionTimeout{0};
    bool noDelay = false;
    // Zero: the kernel's choice.
    int maximumSegmentSize = 0;
};

struct ConnectionParameters {
    TCPOptions tcp;
    bool includePeerToPeer = false;
    // Traffic must leave through this interface (by name).
    std::optional<std::string> requiredInterface;
    // Traffic must leave through an interface of this kind; loopback always
    // qualifies, since a peer on this machine needs no radio.
    std::optional<NetworkInterface::Type> requiredInterfaceType;
    // Bind here: a listener's address and port, a client's source address.
    std::optional<NetworkEndpoint> requiredLocalEndpoint;
    // The type-length framer sits on top of the stream.
    bool framed = true;
    // Bytes the kernel may hold for sending; zero keeps its default (and, on
    // TCP, its automatic tuning). Linux caps it at twice net.core.wmem_max.
    int sendBufferSize = 0;

    // What a peer may make the link hold. Past `maximumBacklogBytes` of
    // messages waiting to be written (waiting to be encoded included) the
    // link is dropped: its peer does not read what it is sent. One message
    // is always let through, however large. A frame that stays unfinished
    // for `frameProgressDeadline` without a byte arriving drops the link too
    // (zero: never). Large bodies under way draw on `bodyBudget`, which the
    // link's owner hands in and which outlives the link; it has no default,
    // so parameters made without one do not compile.
    std::size_t maximumBacklogBytes = std::size_t{16} << 20;
    Duration frameProgressDeadline = std::chrono::seconds(10);
    std::reference_wrapper<UnfinishedBodyBudget> bodyBudget;

    // The phone link: keep-alive after 2 s idle, probes 2 s apart, given up
    // after 2; no delay; 5 s to connect. With peer-to-peer use on (the
    // in-memory setting, read now) the link also accepts the peer-to-peer
    // interface and requires it where it exists.
    static ConnectionParameters sorvenTCP(bool usePeerToPeer, UnfinishedBodyBudget& budget);
    // The virtual camera socket, bound to `path`, with a send buffer of
    // 1 MiB: a Unix socket's default (about 200 KiB) makes an event-driven
    // writer stall on every refill when whole video frames go through.
    static std::pair<NetworkEndpoint, ConnectionParameters> unixSocket(const std::string& path,
                                                                       UnfinishedBodyBudget& budget);

    // Applies the TCP options and the interface binding to an open socket.
    // Options the kernel refuses are logged and skipped: a link without one
    // tuning still works.
    void applyTo(asio::ip::tcp::socket& socket) const;

    // Whether a connection that leaves through `interface` satisfies the
    // interface requirements.
    bool allows(const NetworkInterface& interface) const;
};

}  // namespace sorven
