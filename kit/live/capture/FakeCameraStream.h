// The stream of a fake camera (FakeCameras.h): packed 4:2:2 pictures in
// video range, BT.709, made on a thread of its own at the camera's rate;
// ends when the camera is unplugged.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/live/capture/CameraStream.h"
#include "kit/live/capture/FakeCameras.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/ConditionVariable.h"

namespace sorven {

class FakeCameraStream final : public CameraStream {
public:
    // Camera `id` of `cameras`, which outlive the stream.
    static std::unique_ptr<FakeCameraStream> open(const FakeCameras& cameras, const std::string& id,
                                                  FrameHandler onFrame, EndHandler onEnd, std::string* error);
    ~FakeCameraStream() override;

    // Packed 4:2:2 (video range, BT.709) of an RGB picture, 3 bytes a pixel
    // in R, G, B order; `width` must be even.
    static std::vector<std::uint8_t> yuyvFromRGB(const std::uint8_t* rgb, std::size_t bytesPerRow, int width,
                                                 int height);

private:
    FakeCameraStream(const FakeCameras& cameras, FakeCameras::Camera camera, std::vector<std::uint8_t> picture,
                     FrameHandler onFrame, EndHandler onEnd);
    void run();
    void drawPattern(std::uint64_t frameNumber);

    const FakeCameras& cameras_;
    const FakeCameras::Camera camera_;
    int width_;
    int height_;
    std::vector<std::uint8_t> picture_;  // the still picture, or the pattern's background
    std::vector<std::uint8_t> frame_;
    FrameHandler onFrame_;
    EndHandler onEnd_;
    Mutex mutex_;
    ConditionVariable wake_;
    bool stopping_ SORVEN_GUARDED_BY(mutex_) = false;
    bool unplugged_ SORVEN_GUARDED_BY(mutex_) = false;
    Cancellable unplugWatch_ SORVEN_GUARDED_BY(mutex_);
    std::thread thread_;
};

}  // namespace sorven
