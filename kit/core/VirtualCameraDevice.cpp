/*
 * Matches the driver name exactly but the card name by substring.
 */
#include "kit/core/VirtualCameraDevice.h"

namespace sorven {

bool VirtualCameraDevice::isLoopbackDriver(std::string_view driver) {
    return driver == "v4l2 loopback" || driver == "v4l2loopback";
}

bool VirtualCameraDevice::isVirtualCameraLoopback(std::string_view driver, std::string_view card,
                                                  std::string_view cardPrefix) {
    // The empty prefix is refused first because find locates an empty string in any card name.
    return !cardPrefix.empty() && isLoopbackDriver(driver) && card.find(cardPrefix) != std::string_view::npos;
}

}  // namespace sorven
