// Sent by the virtual camera when one of its clients starts or stops the
// camera stream, naming the client's process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/messages/KeyedDecoder.h"
#include "kit/messages/KeyedEncoder.h"
#include "kit/messages/SorvenMessageType.h"

namespace sorven {

struct DALMessage {
    static constexpr SorvenMessageType sorvenMessageType = SorvenMessageType::dalMessage;

    enum class Command : std::int64_t { start = 0, stop = 1 };
    static std::optional<Command> commandFromRawValue(std::int64_t raw);

    std::string processName;
    Command command = Command::start;

    DALMessage(std::string processName, Command command) : processName(std::move(processName)), command(command) {}

    void encode(KeyedEncoder& encoder) const;
    static DALMessage decode(const KeyedDecoder& decoder);

    friend bool operator==(const DALMessage&, const DALMessage&) = default;
};

}  // namespace sorven
