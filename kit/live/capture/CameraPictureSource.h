// A camera turned into '420f' pictures for a capture session. The camera's
// stream thread converts each frame into a GPU-compatible buffer of the
// shared pool of its size (full range) and queues the picture on the
// session's queue; a frame that arrives while the previous picture is still
// queued or being handled there is late and is dropped before conversion,
// so pictures never pile up behind a slow consumer. When the camera goes
// away the end is queued the same way.
//
// Threads: made and destroyed on the session's queue (destroying it stops
// the camera and waits for its thread); the handlers run on that queue.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "kit/live/capture/CameraStream.h"
#include "kit/live/capture/CaptureDevice.h"
#include "kit/media/PixelBuffer.h"
#include "kit/platform/Executor.h"

namespace sorven {

class CameraPictureSource {
public:
    using PictureHandler = std::function<void(PixelBuffer picture, Instant captured)>;
    using EndHandler = std::function<void(const std::string& reason)>;

    // Nothing (the reason in `error`) when the camera cannot be opened. A
    // fake camera is one of `fakeCameras`.
    static std::unique_ptr<CameraPictureSource> open(const CaptureDevice& device, const FakeCameras& fakeCameras,
                                                     Executor& queue, PictureHandler onPicture, EndHandler onEnd,
                                                     std::string* error = nullptr);
    ~CameraPictureSource();

    // Counts since opening, for diagnostics.
    std::uint64_t delivered() const;
    std::uint64_t dropped() const;

private:
    struct Shared;
    explicit CameraPictureSource(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<CameraStream> stream_;
};

}  // namespace sorven
