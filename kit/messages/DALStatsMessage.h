// The virtual camera's frame rates: what it receives from the application
// and what it hands to its client, each at most 255 per second.
#pragma once

#include <cstdint>

#include "kit/messages/KeyedDecoder.h"
#include "kit/messages/KeyedEncoder.h"
#include "kit/messages/SorvenMessageType.h"

namespace sorven {

struct DALStatsMessage {
    static constexpr SorvenMessageType sorvenMessageType = SorvenMessageType::dalStats;

    std::uint8_t inputFPS = 0;
    std::uint8_t outputFPS = 0;

    DALStatsMessage(std::uint8_t inputFPS, std::uint8_t outputFPS) : inputFPS(inputFPS), outputFPS(outputFPS) {}

    void encode(KeyedEncoder& encoder) const;
    static DALStatsMessage decode(const KeyedDecoder& decoder);

    friend bool operator==(const DALStatsMessage&, const DALStatsMessage&) = default;
};

}  // namespace sorven
