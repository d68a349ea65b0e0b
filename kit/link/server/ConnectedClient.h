// A phone link and the phone registered on it.
#pragma once

#include <cstdint>
#include <memory>

#include "kit/messages/NetworkDevice.h"

namespace sorven {

struct ConnectedClient {
    std::int64_t connectionID = 0;
    std::shared_ptr<NetworkDevice> device;
};

}  // namespace sorven
