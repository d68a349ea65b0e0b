// Which camera to show from a list in order of preference: the first phone
// currently linked over USB, otherwise the list's first camera.
#pragma once

#include <optional>
#include <vector>

#include "kit/link/server/ConnectionGroup.h"
#include "kit/scenes/Camera.h"

namespace sorven {

// Asks `group` which phones are on USB.
std::optional<Camera> usbOrFirst(const std::vector<Camera>& cameras, const ConnectionGroup& group);

}  // namespace sorven
