// One encoded video access unit with its number in the sender's sequence.
// The four video kinds share this shape: H.264 and HEVC, each as a
// property-list body or packed (kind byte, little-endian 32-bit number,
// payload unchanged). Payloads are Annex-B byte streams, the one form
// access units keep from the phone's socket to the camera plug-in's.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kit/media/BlockBuffer.h"
#include "kit/media/ByteBuffer.h"
#include "kit/messages/KeyedDecoder.h"
#include "kit/messages/KeyedEncoder.h"
#include "kit/messages/SorvenMessageError.h"
#include "kit/messages/SorvenMessageType.h"
#include "kit/platform/Result.h"

namespace sorven {

template <SorvenMessageType Kind>
struct AccessUnitMessage {
    static constexpr SorvenMessageType sorvenMessageType = Kind;
    using PackageType = AccessUnitMessage;
    static constexpr std::size_t packedHeaderSize = 5;

    std::uint32_t sequenceNumber = 0;
    ByteBuffer data;

    AccessUnitMessage(std::uint32_t sequenceNumber, ByteBuffer data)
        : sequenceNumber(sequenceNumber), data(std::move(data)) {}

    // Numbered from this record type's process-wide counter, which starts at
    // 0 and wraps round after 2^32 messages. Safe from any thread.
    explicit AccessUnitMessage(ByteBuffer data) : sequenceNumber(takeSequenceNumber()), data(std::move(data)) {}

    void encode(KeyedEncoder& encoder) const {
        encoder.encode("sequenceNumber", sequenceNumber);
        encoder.encode("data", data);
    }

    static AccessUnitMessage decode(const KeyedDecoder& decoder) {
        return {decoder.decode<std::uint32_t>("sequenceNumber"), decoder.decode<ByteBuffer>("data")};
    }

    // The header, then the payload itself (shared, not copied): a link
    // writes the two with one gathered write.
    BlockBuffer pack() const requires(isPacked(Kind)) {
        std::vector<std::uint8_t> header(packedHeaderSize);
        header[0] = static_cast<std::uint8_t>(rawValue(Kind));
        for (int i = 0; i < 4; ++i) header[1 + i] = static_cast<std::uint8_t>(sequenceNumber >> (8 * i));
        return BlockBuffer(std::vector<ByteBuffer>{ByteBuffer(std::move(header)), data});
    }

    // The kind byte is not checked: the frame's kind already chose the
    // record. The payload is a view of `body`.
    static Result<AccessUnitMessage, SorvenMessageError> unpack(const ByteBuffer& body) requires(isPacked(Kind)) {
        if (body.size() < packedHeaderSize) return SorvenMessageError::unpackable();
        std::uint32_t number = 0;
        for (int i = 0; i < 4; ++i) number |= static_cast<std::uint32_t>(body[1 + i]) << (8 * i);
        return AccessUnitMessage(number, body.slice(packedHeaderSize));
    }

    // The number the next counted message of this type will carry.
    static std::uint32_t peekSequenceNumber() { return counter.load(std::memory_order_relaxed); }

    friend bool operator==(const AccessUnitMessage&, const AccessUnitMessage&) = default;

private:
    static std::uint32_t takeSequenceNumber() { return counter.fetch_add(1, std::memory_order_relaxed); }
    static inline std::atomic<std::uint32_t> counter{0};
};

using H264Data = AccessUnitMessage<SorvenMessageType::h264Data>;
using HEVCData = AccessUnitMessage<SorvenMessageType::hevcData>;
using RawH264Data = AccessUnitMessage<SorvenMessageType::rawh264Data>;
using RawHEVCData = AccessUnitMessage<SorvenMessageType::rawhevcData>;

}  // namespace sorven
