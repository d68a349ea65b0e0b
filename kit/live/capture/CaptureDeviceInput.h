// A capture device made ready to be attached to a capture session. Making
// one fails when the device is not connected (or, for a V4L2 camera, its
// node cannot be opened as a streaming capture device); whether a session
// can then attach it is asked again at the moment of attaching. Plain value.
#pragma once

#include <optional>
#include <string>

#include "kit/live/capture/CaptureDevice.h"

namespace sorven {

class FakeCameras;

class CaptureDeviceInput {
public:
    static std::optional<CaptureDeviceInput> make(const CaptureDevice& device, std::string* error = nullptr);

    const CaptureDevice& device() const { return device_; }
    // "<CaptureDeviceInput: NAME [ID]>", for log lines.
    std::string description() const;

    // Whether the device can be attached now: still connected and, for a
    // V4L2 camera, its node opens as a streaming capture device; a fake
    // camera is still plugged into `fakeCameras`.
    static bool canAttach(const CaptureDevice& device, const FakeCameras& fakeCameras, std::string* error = nullptr);

private:
    explicit CaptureDeviceInput(CaptureDevice device) : device_(std::move(device)) {}
    CaptureDevice device_;
};

}  // namespace sorven
