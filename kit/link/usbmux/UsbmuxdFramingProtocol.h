// The 16-byte frame header of the USB multiplexing daemon's protocol. Every
// message on a daemon socket, requests and replies as well as each message in
// a tunnel after Connect, travels as this header followed by its body, and
// receivers cut the byte stream by the header's length field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

namespace sorven {

class UsbmuxdFramingProtocol {
public:
    static constexpr const char* label = "UsbmuxdFramingProtocol";
    static constexpr std::size_t headerSize = 16;
    static constexpr std::uint32_t version = 1;
    static constexpr std::uint32_t propertyListMessageType = 8;
    static constexpr std::uint32_t tag = 1;
    // The largest frame a receiver accepts, header included. The field allows
    // 4 GiB, but nothing this link carries (video access units, settings)
    // comes near 64 MiB; a larger announcement means a broken or hostile peer.
    static constexpr std::uint32_t maximumFrameLength = 64u << 20;
    static constexpr std::size_t maximumBodyLength = maximumFrameLength - headerSize;

    using Header = std::array<std::uint8_t, headerSize>;

    // The header written in front of a body of `bodyLength` bytes: total
    // length, version 1, message type 8 (property list), tag 1, little-endian.
    static Header header(std::size_t bodyLength);

    // The body length announced by a received header. Version, message type
    // and tag are not looked at. Fails with `bad_message` when the length is
    // below the header size and with `message_size` above the maximum.
    static std::size_t bodyLength(std::span<const std::uint8_t, headerSize> header, std::error_code& error);
};

}  // namespace sorven
