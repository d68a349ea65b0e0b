/*
 * Finds a device by id in whatever list the concrete browser returns, and supplies the empty
 * browser.
 */
#include "kit/scenes/CaptureDeviceBrowsing.h"

namespace sorven {

namespace {

class NoDevices final : public CaptureDeviceBrowsing {
public:
    std::vector<VideoCaptureDevicePtr> attachedVideoDevices() const override { return {}; }
};

}  // namespace

VideoCaptureDevicePtr CaptureDeviceBrowsing::attachedDevice(std::string_view uniqueID) const {
    // Null entries are skipped, and the first match wins if an id repeats.
    for (auto& device : attachedVideoDevices())
        if (device && device->uniqueID() == uniqueID) return device;
    return nullptr;
}

const CaptureDeviceBrowsing& CaptureDeviceBrowsing::none() {
    static const NoDevices nothing;
    return nothing;
}

}  // namespace sorven
