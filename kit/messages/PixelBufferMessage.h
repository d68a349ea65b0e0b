// One uncompressed picture: its pixel bytes (every plane in order, row
// padding included), its size and its four-character pixel format. Packed
// as kind byte 4, width and height as little-endian signed 64-bit, the
// format as little-endian unsigned 32-bit, then the bytes unchanged.
#pragma once

#include <cstdint>

#include "kit/core/Size.h"
#include "kit/media/ByteBuffer.h"
#include "kit/messages/KeyedDecoder.h"
#include "kit/messages/KeyedEncoder.h"
#include "kit/messages/SorvenMessageError.h"
#include "kit/messages/SorvenMessageType.h"
#include "kit/platform/Result.h"

namespace sorven {

class PixelBuffer;

struct PixelBufferMessage {
    static constexpr SorvenMessageType sorvenMessageType = SorvenMessageType::rawPixelBuffer;
    using PackageType = PixelBufferMessage;
    static constexpr std::size_t packedHeaderSize = 21;

    ByteBuffer data;
    Size<std::int64_t> size;
    std::uint32_t pixelFormatType = 0;

    PixelBufferMessage(ByteBuffer data, Size<std::int64_t> size, std::uint32_t pixelFormatType)
        : data(std::move(data)), size(size), pixelFormatType(pixelFormatType) {}

    // The picture's bytes as ByteBuffer::from gives them, with its size and format.
    static PixelBufferMessage from(const PixelBuffer& pixelBuffer);

    void encode(KeyedEncoder& encoder) const;
    static PixelBufferMessage decode(const KeyedDecoder& decoder);

    ByteBuffer pack() const;
    // The payload is a view of `body`; the kind byte is not checked.
    static Result<PixelBufferMessage, SorvenMessageError> unpack(const ByteBuffer& body);

    friend bool operator==(const PixelBufferMessage&, const PixelBufferMessage&) = default;
};

}  // namespace sorven
