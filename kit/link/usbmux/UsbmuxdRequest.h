// The request bodies this client sends to the USB multiplexing daemon. They
// are written as XML property lists: the Linux daemon reads no other form
// and leaves a binary request unanswered.
#pragma once

#include <cstdint>
#include <vector>

namespace sorven {

class UsbmuxdRequest {
public:
    static constexpr const char* clientName = "UsbmuxClient";

    // Asks the daemon to report attached and detached devices on this socket.
    static std::vector<std::uint8_t> listen();
    // Asks the daemon to turn this socket into a tunnel to `port` on device
    // `deviceID`.
    static std::vector<std::uint8_t> connect(std::int64_t deviceID, std::uint16_t port);

    // The daemon reads the port in network byte order as a host integer, so
    // its two bytes travel swapped: 62056 (0xF268) is written as 26866.
    static constexpr std::uint16_t swappedPort(std::uint16_t port) {
        return static_cast<std::uint16_t>((port >> 8) | (port << 8));
    }
};

}  // namespace sorven
