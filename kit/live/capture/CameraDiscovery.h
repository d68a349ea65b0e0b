// The cameras the device browser lists, and the notice that the list may
// have changed. V4L2 capture nodes come first, in node order, then the fake
// cameras plugged in by tests or tools. The v4l2loopback device the camera
// host feeds (VirtualCameraDevice.h) is listed under this build's virtual
// camera identifier (ConditionalConstants::DALuniqueID), so the filters of
// CaptureDeviceFilters.h drop it like the virtual camera anywhere else.
// `devices` may be called from any thread; `changes` delivers on the
// watcher's own thread.
#pragma once

#include <memory>
#include <vector>

#include "kit/live/capture/CaptureDevice.h"
#include "kit/live/capture/V4l2DeviceQuery.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class FakeCameras;

class CameraDiscovery {
public:
    virtual ~CameraDiscovery() = default;
    virtual std::vector<CaptureDevice> devices() = 0;
    // One value per device connected or disconnected (or a burst of them).
    virtual AnyPublisher<int> changes() = 0;

    // V4L2 cameras (through udev, or the stand-in below) plus the fake ones
    // of `fakeCameras`, which outlive it; needs the build constants.
    static std::shared_ptr<CameraDiscovery> system(const FakeCameras& fakeCameras);
    // For tests and tools only: every later `system()` asks `query` in
    // place of this machine's nodes, so a device the machine lacks can be
    // listed. Call before the device browser is first used.
    static void replaceV4l2QueryForTesting(std::shared_ptr<V4l2DeviceQuery> query);
    // The cameras among the nodes `query` finds, plus the fake ones.
    static std::shared_ptr<CameraDiscovery> v4l2(std::shared_ptr<V4l2DeviceQuery> query,
                                                 const FakeCameras& fakeCameras);
};

}  // namespace sorven
