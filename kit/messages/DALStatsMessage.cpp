/*
 * Writes the two frame rates under their keys and reads them back as 8-bit numbers, in the
 * constructor's order.
 */
#include "kit/messages/DALStatsMessage.h"

namespace sorven {

void DALStatsMessage::encode(KeyedEncoder& encoder) const {
    encoder.encode("inputFPS", inputFPS);
    encoder.encode("outputFPS", outputFPS);
}

DALStatsMessage DALStatsMessage::decode(const KeyedDecoder& decoder) {
    return {decoder.decode<std::uint8_t>("inputFPS"), decoder.decode<std::uint8_t>("outputFPS")};
}

}  // namespace sorven
