// Frame rates and a count of discarded frames as a peer reports them.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/messages/KeyedDecoder.h"
#include "kit/messages/KeyedEncoder.h"
#include "kit/messages/SorvenMessageType.h"

namespace sorven {

// Every field is optional, so a missing figure stays distinct from zero, also in the comparison:
// an absent encoderFPS is unequal to 0. The frame rates are held in 8 bits and cannot exceed 255.
struct RealtimeStats {
    static constexpr SorvenMessageType sorvenMessageType = SorvenMessageType::realtimeStats;

    std::optional<std::uint8_t> avPipelineFPS;
    std::optional<std::uint8_t> encoderFPS;
    std::optional<std::uint64_t> networkDiscardedFrames;

    RealtimeStats(std::optional<std::uint8_t> avPipelineFPS, std::optional<std::uint8_t> encoderFPS,
                  std::optional<std::uint64_t> networkDiscardedFrames)
        : avPipelineFPS(avPipelineFPS), encoderFPS(encoderFPS), networkDiscardedFrames(networkDiscardedFrames) {}

    void encode(KeyedEncoder& encoder) const {
        encoder.encodeIfPresent("avPipelineFPS", avPipelineFPS);
        encoder.encodeIfPresent("encoderFPS", encoderFPS);
        encoder.encodeIfPresent("networkDiscardedFrames", networkDiscardedFrames);
    }
    static RealtimeStats decode(const KeyedDecoder& decoder) {
        // The values fill the constructor's parameters by position. The first two have the same
        // type, so swapping them would compile and silently exchange the rates. The keys must
        // match those written by encode.
        return {decoder.decodeIfPresent<std::uint8_t>("avPipelineFPS"),
                decoder.decodeIfPresent<std::uint8_t>("encoderFPS"),
                decoder.decodeIfPresent<std::uint64_t>("networkDiscardedFrames")};
    }

    friend bool operator==(const RealtimeStats&, const RealtimeStats&) = default;
};

}  // namespace sorven
