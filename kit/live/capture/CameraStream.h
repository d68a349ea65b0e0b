// A camera streaming pictures, opened for one capture session: a thread of
// its own waits for each picture and hands it to `onFrame` (on that thread;
// the bytes are valid only during the call). When the camera goes away or
// fails, `onEnd` is called once, on that thread, with the reason, and no
// frame follows; a stream destroyed by its owner ends without calling it.
// Destroying the stream stops the thread and waits for it (never call it from
// inside the handlers).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/live/capture/CameraFrame.h"
#include "kit/live/capture/CaptureDevice.h"

namespace sorven {

class FakeCameras;

class CameraStream {
public:
    using FrameHandler = std::function<void(const CameraFrame&)>;
    using EndHandler = std::function<void(const std::string& reason)>;

    virtual ~CameraStream() = default;

    // A V4L2 camera or a fake one of `fakeCameras`, by the device's backend.
    // Nothing (and the reason in `error`) when it cannot be opened or
    // streams no format this system converts.
    static std::unique_ptr<CameraStream> open(const CaptureDevice& device, const FakeCameras& fakeCameras,
                                              FrameHandler onFrame, EndHandler onEnd, std::string* error = nullptr);

protected:
    CameraStream() = default;
};

}  // namespace sorven
