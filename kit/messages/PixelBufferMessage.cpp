/*
 * Converts a picture to and from two wire forms: keyed fields through encode and decode, and a
 * flat byte string through pack and unpack. The flat form has a fixed header whose offsets are
 * written out by hand in both methods, so a change to one must be mirrored in the other and in
 * packedHeaderSize. The two little-endian helpers make the header independent of the host's byte
 * order.
 */
#include "kit/messages/PixelBufferMessage.h"

#include <algorithm>
#include <vector>

#include "kit/media/PixelBuffer.h"

namespace sorven {

namespace {

void putLittleEndian(std::uint8_t* at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t getLittleEndian(const std::uint8_t* at, int width) {
    std::uint64_t value = 0;
    // Each byte is widened before the shift; otherwise it would be promoted to int, and shifts of
    // 32 bits or more would be undefined. Bytes 80 02 followed by zeros give 0x0280, which is 640.
    for (int i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    return value;
}

}  // namespace

PixelBufferMessage PixelBufferMessage::from(const PixelBuffer& pixelBuffer) {
    return {ByteBuffer::from(pixelBuffer), pixelBuffer.size(), pixelBuffer.pixelFormatType()};
}

void PixelBufferMessage::encode(KeyedEncoder& encoder) const {
    encoder.encode("data", data);
    encoder.encode("width", size.width);
    encoder.encode("height", size.height);
    encoder.encode("pixelFormatType", pixelFormatType);
}

PixelBufferMessage PixelBufferMessage::decode(const KeyedDecoder& decoder) {
    return {decoder.decode<ByteBuffer>("data"),
            Size<std::int64_t>{decoder.decode<std::int64_t>("width"), decoder.decode<std::int64_t>("height")},
            decoder.decode<std::uint32_t>("pixelFormatType")};
}

ByteBuffer PixelBufferMessage::pack() const {
    std::vector<std::uint8_t> bytes(packedHeaderSize + data.size());
    bytes[0] = static_cast<std::uint8_t>(rawValue(sorvenMessageType));
    putLittleEndian(bytes.data() + 1, static_cast<std::uint64_t>(size.width), 8);
    putLittleEndian(bytes.data() + 9, static_cast<std::uint64_t>(size.height), 8);
    putLittleEndian(bytes.data() + 17, pixelFormatType, 4);
    std::copy(data.begin(), data.end(), bytes.begin() + packedHeaderSize);
    return ByteBuffer(std::move(bytes));
}

Result<PixelBufferMessage, SorvenMessageError> PixelBufferMessage::unpack(const ByteBuffer& body) {
    // Must come before the reads below, the last of which ends at byte 20. A body of exactly 21
    // bytes passes, with no payload bytes left.
    if (body.size() < packedHeaderSize) return SorvenMessageError::unpackable();
    const auto* at = body.data();
    return PixelBufferMessage(body.slice(packedHeaderSize),
                              Size<std::int64_t>{static_cast<std::int64_t>(getLittleEndian(at + 1, 8)),
                                                 static_cast<std::int64_t>(getLittleEndian(at + 9, 8))},
                              static_cast<std::uint32_t>(getLittleEndian(at + 17, 4)));
}

}  // namespace sorven
