/*
 * Writes and reads the fixed header that cuts the daemon's byte stream into frames.
 */
#include "kit/link/usbmux/UsbmuxdFramingProtocol.h"

namespace sorven {

namespace {
void putLittleEndian(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
}  // namespace

UsbmuxdFramingProtocol::Header UsbmuxdFramingProtocol::header(std::size_t bodyLength) {
    Header bytes{};
    // The length field counts the header too: a body of 100 bytes is announced as 116. The cast
    // needs a length the caller has already limited.
    putLittleEndian(bytes.data(), static_cast<std::uint32_t>(bodyLength + headerSize));
    putLittleEndian(bytes.data() + 4, version);
    putLittleEndian(bytes.data() + 8, propertyListMessageType);
    putLittleEndian(bytes.data() + 12, tag);
    return bytes;
}

std::size_t UsbmuxdFramingProtocol::bodyLength(std::span<const std::uint8_t, headerSize> header,
                                               std::error_code& error) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= std::uint32_t{header[i]} << (8 * i);
    // Must come before the subtraction below, which would wrap around for a length under 16. A
    // length of exactly 16 is a valid empty body, so callers tell failure by `error`, not by the
    // 0.
    if (length < headerSize) {
        error = std::make_error_code(std::errc::bad_message);
        return 0;
    }
    if (length > maximumFrameLength) {
        error = std::make_error_code(std::errc::message_size);
        return 0;
    }
    error.clear();
    return length - headerSize;
}

}  // namespace sorven
