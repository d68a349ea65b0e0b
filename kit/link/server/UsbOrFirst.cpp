/*
 * Scans the whole list before falling back, so a later camera on USB beats an earlier one that is
 * not.
 */
#include "kit/link/server/UsbOrFirst.h"

namespace sorven {

std::optional<Camera> usbOrFirst(const std::vector<Camera>& cameras, const ConnectionGroup& group) {
    for (const auto& camera : cameras)
        if (camera.networkDevice() && group.isNetworkDeviceConnectedOverUSB(*camera.networkDevice())) return camera;
    if (cameras.empty()) return std::nullopt;
    return cameras.front();
}

}  // namespace sorven
