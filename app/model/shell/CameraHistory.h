// Remembers every camera this machine has shown: the local capture devices
// (never this system's own virtual camera) and the connected phones. Both
// lists are taken after they were stored, combined, and only a combination
// that stayed unchanged for a second is handed to the store, so a camera
// plugged in and out at once never enters the history.
//
// Subscribes on construction; the subscription ends with the object.
// Values reach `store` on `executor` (the main loop in the application).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kit/link/server/ConnectionGroup.h"
#include "kit/live/capture/CaptureDeviceFilters.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"

namespace sorven::shell {

class CameraHistory {
public:
    static constexpr Duration debounceInterval = std::chrono::seconds(1);
    using Store = std::function<void(const std::vector<std::string>& cameraIDs)>;

    // `store` defaults to PersistentSettings::updateAvailableCameras.
    CameraHistory(AnyPublisher<CaptureDeviceList> videoInputs, AnyPublisher<ConnectionGroup::Cameras> phones,
                  Executor& executor, Store store = nullptr);

    // Local devices in device order, then the phones in the map's order.
    static std::vector<std::string> cameraIDs(const CaptureDeviceList& devices, const ConnectionGroup::Cameras& phones);

private:
    Cancellable subscription_;
};

}  // namespace sorven::shell
