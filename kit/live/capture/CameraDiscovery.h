// The cameras the device browser lists, and the notice that the list may
// have changed. V4L2 capture nodes (found and watched through udev) come
// first, in node order, then the fake cameras plugged in by tests or tools.
// `devices` may be called from any thread; `changes` delivers on the
// watcher's own thread.
#pragma once

#include <memory>
#include <vector>

#include "kit/live/capture/CaptureDevice.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class CameraDiscovery {
public:
    virtual ~CameraDiscovery() = default;
    virtual std::vector<CaptureDevice> devices() = 0;
    // One value per device connected or disconnected (or a burst of them).
    virtual AnyPublisher<int> changes() = 0;

    // V4L2 cameras plus fake ones.
    static std::shared_ptr<CameraDiscovery> system();
};

}  // namespace sorven
