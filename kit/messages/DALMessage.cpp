/*
 * Writes and reads the message's two keyed fields, with the command travelling as a 64-bit
 * integer.
 */
#include "kit/messages/DALMessage.h"

namespace sorven {

std::optional<DALMessage::Command> DALMessage::commandFromRawValue(std::int64_t raw) {
    if (raw == 0) return Command::start;
    if (raw == 1) return Command::stop;
    return std::nullopt;
}

void DALMessage::encode(KeyedEncoder& encoder) const {
    encoder.encode("processName", processName);
    encoder.encode("command", static_cast<std::int64_t>(command));
}

DALMessage DALMessage::decode(const KeyedDecoder& decoder) {
    auto processName = decoder.decode<std::string>("processName");
    // The converter yields nothing for numbers other than 0 and 1, so a 2 never becomes a Command.
    const auto command = decoder.decodeRawValue<Command, std::int64_t>("command", &commandFromRawValue);
    return {std::move(processName), command};
}

}  // namespace sorven
