#include "kit/scenes/CaptureDeviceBrowsing.h"

#include <mutex>

namespace sorven {

namespace {

class NoDevices final : public CaptureDeviceBrowsing {
public:
    std::vector<VideoCaptureDevicePtr> videoInputs() const override { return {}; }
};

struct InstalledCaptureDevices {
    std::mutex mutex;
    std::shared_ptr<const CaptureDeviceBrowsing> browser = std::make_shared<NoDevices>();
};

InstalledCaptureDevices& installedCaptureDevices() {
    static InstalledCaptureDevices instance;
    return instance;
}

}  // namespace

VideoCaptureDevicePtr CaptureDeviceBrowsing::device(std::string_view uniqueID) const {
    for (auto& device : videoInputs())
        if (device && device->uniqueID() == uniqueID) return device;
    return nullptr;
}

std::shared_ptr<const CaptureDeviceBrowsing> CaptureDeviceBrowsing::shared() {
    auto& state = installedCaptureDevices();
    std::lock_guard lock(state.mutex);
    return state.browser;
}

void CaptureDeviceBrowsing::setShared(std::shared_ptr<const CaptureDeviceBrowsing> browser) {
    if (!browser) browser = std::make_shared<NoDevices>();
    auto& state = installedCaptureDevices();
    std::lock_guard lock(state.mutex);
    state.browser.swap(browser);
}

}  // namespace sorven
