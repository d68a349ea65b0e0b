// Turns messages into body bytes and back. The kind alone decides the
// format: packed kinds (4, 15, 16) are a fixed header plus the payload; all
// others are property lists whose top level is a dictionary keyed by the
// record's field names. Bodies are written as binary property lists and
// read from binary or XML ones.
//
// Every body may come from any host on the local network: reading is bounded
// and strict, and a bad body gives an error value, never a crash. The codec
// keeps no state and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "kit/media/BlockBuffer.h"
#include "kit/media/ByteBuffer.h"
#include "kit/messages/SorvenMessage.h"
#include "kit/messages/SorvenMessageError.h"
#include "kit/messages/SorvenMessageType.h"
#include "kit/platform/Result.h"

namespace sorven {

class SorvenMessageCodec {
public:
    // Property-list bodies larger than this are refused before parsing.
    static constexpr std::size_t maxPropertyListBodySize = 64u << 20;

    // Writes `message` under `kind` as the pieces of its body, in order: a
    // packed access unit is its header and its payload as given, which a link
    // gathers into one write. Fails with invalidData under `invalid` or when
    // `kind` is not the message's own kind.
    static Result<BlockBuffer, SorvenMessageError> encodePieces(SorvenMessageType kind, const SorvenMessage& message);
    static Result<BlockBuffer, SorvenMessageError> encodePieces(const SorvenMessage& message) {
        return encodePieces(sorvenMessageType(message), message);
    }
    // The same body in one piece (a packed access unit's payload is copied behind its header).
    static Result<ByteBuffer, SorvenMessageError> encode(SorvenMessageType kind, const SorvenMessage& message);
    // Writes `message` under its own kind.
    static Result<ByteBuffer, SorvenMessageError> encode(const SorvenMessage& message) {
        return encode(sorvenMessageType(message), message);
    }

    // Reads a body under `kind`. Under `invalid` the result is no message and
    // no error, whatever the body holds. Packed payloads are views of `body`.
    static Result<std::optional<SorvenMessage>, SorvenMessageError> decode(SorvenMessageType kind,
                                                                           const ByteBuffer& body);
    // As above; the bytes are copied only where a payload must outlive them.
    static Result<std::optional<SorvenMessage>, SorvenMessageError> decode(SorvenMessageType kind,
                                                                           std::span<const std::uint8_t> body);
    // A kind number past the last kind reads as `invalid`.
    static Result<std::optional<SorvenMessage>, SorvenMessageError> decode(std::uint32_t kindNumber,
                                                                           const ByteBuffer& body) {
        return decode(sorvenMessageTypeFromRawValue(kindNumber).value_or(SorvenMessageType::invalid), body);
    }
    static Result<std::optional<SorvenMessage>, SorvenMessageError> decode(std::uint32_t kindNumber,
                                                                           std::span<const std::uint8_t> body) {
        return decode(sorvenMessageTypeFromRawValue(kindNumber).value_or(SorvenMessageType::invalid), body);
    }
};

}  // namespace sorven
