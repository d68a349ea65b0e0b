// A message from a registered phone as the application sees it: which link
// it came on, which phone that link registered, and the message itself
// (nothing when the link's current message was empty).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/messages/SorvenMessage.h"

namespace sorven {

struct IdentifiableNetworkMessage {
    std::int64_t connectionID = 0;
    std::string deviceID;
    std::optional<SorvenMessage> message;
};

}  // namespace sorven
