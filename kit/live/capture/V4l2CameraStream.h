// The stream of a V4L2 camera: memory-mapped streaming with a few buffers,
// in the camera's current format when it is packed 4:2:2 (YUYV), MJPEG or
// NV12, otherwise switched to the first of those the camera offers at the
// same size. A thread of its own waits for each buffer, hands it over and
// gives it back; the camera disappearing (unplugged) or failing ends the
// stream, never the process.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kit/live/capture/CameraStream.h"
#include "kit/platform/EventFd.h"
#include "kit/platform/FileDescriptor.h"

namespace sorven {

class V4l2CameraStream final : public CameraStream {
public:
    static std::unique_ptr<V4l2CameraStream> open(const std::string& nodePath, FrameHandler onFrame, EndHandler onEnd,
                                                  std::string* error);
    ~V4l2CameraStream() override;

    // Whether the node is a streaming video capture device; the reason in
    // `error` when not.
    static bool isStreamingCapture(const std::string& nodePath, std::string* error = nullptr);

private:
    struct Mapping {
        void* address = nullptr;
        std::size_t length = 0;
    };
    V4l2CameraStream() = default;
    void run();
    bool requeue(unsigned index, std::string& reason);

    std::optional<FileDescriptor> fd_;
    EventFd stop_;
    std::vector<Mapping> buffers_;
    CameraPixelFormat format_ = CameraPixelFormat::yuyv;
    int width_ = 0;
    int height_ = 0;
    std::size_t bytesPerRow_ = 0;
    std::size_t imageSize_ = 0;
    ColorDescription color_{};
    FrameHandler onFrame_;
    EndHandler onEnd_;
    std::thread thread_;
};

}  // namespace sorven
