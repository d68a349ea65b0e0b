// A received message as JSON for the simulator's output: its kind and the
// fields a tester looks at (settings, identity, video sequence and size).
#pragma once

#include <nlohmann/json.hpp>

#include "kit/messages/SorvenMessage.h"

namespace sorven::tools {

nlohmann::json messageJson(const SorvenMessage& message);

}  // namespace sorven::tools
