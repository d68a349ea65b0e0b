// A local camera as a capture session: the capture-session manager makes one
// per camera, gives it its camera with `switchVideoInput`, starts and stops
// it as the scenes need and subscribes to its pictures and to the faces and
// masks of the VisionManager each session owns.
//
// Each picture arrives as a GPU-compatible '420f' buffer in full range (see
// CameraPictureSource.h: late pictures are dropped, never queued), is
// analysed by the vision manager (faces and mask, as its flags say; results
// published first) and is then published with the camera it came from.
// Pictures of a camera that was switched away from are dropped. A camera
// that goes away ends its stream (logged); the session stays as it is and
// shows nothing until it gets another camera or is started again.
//
// Threads: the session's queue "co.sorven.CaptureSession.<UUID>" (a thread
// of its own) handles pictures, the analysis and publishing, and opens and
// closes the camera. `switchVideoInput` runs on the caller's thread;
// `start`/`stop` test the running state there and do the work on the queue,
// so `isRunning` changes once the queue has run it. Any thread may call
// every member. Destroying the session closes its camera.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "kit/compositing/vision/VisionManager.h"
#include "kit/live/capture/CameraPictureSource.h"
#include "kit/live/capture/CaptureDeviceInput.h"
#include "kit/live/capture/CaptureSessionProtocol.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/ThreadQueue.h"
#include "kit/platform/reactive/LatestFrameStream.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

class VideoDeviceCaptureSession final : public CaptureSessionProtocol {
public:
    struct VideoOutput {
        std::optional<CaptureDevice> captureDevice;
        SampleBuffer sampleBuffer;
    };

    // Idle, without a camera. A fake camera is one of `fakeCameras`, which
    // outlive the session. The default vision manager, its results on
    // `main` (the main loop, or a test's) and its face requests spaced by
    // `main`'s clock; tests may give one.
    VideoDeviceCaptureSession(const FakeCameras& fakeCameras, Executor& main);
    VideoDeviceCaptureSession(const FakeCameras& fakeCameras, std::unique_ptr<VisionManager> visionManager);
    ~VideoDeviceCaptureSession() override;

    // CaptureSessionProtocol; `updateFPS` keeps the default (ignored: a
    // camera delivers at the rate it is configured for).
    AnyPublisher<std::optional<SampleBuffer>> output() const override;
    bool isRunning() const override { return running_.load(); }
    void start() override;
    void stop() override;

    // The latest picture with its camera; kept after stopping.
    std::optional<VideoOutput> videoOutput() const { return videoOutput_.get(); }
    AnyPublisher<std::optional<VideoOutput>> videoOutputPublisher() const { return videoOutput_.publisher(); }
    // The attached camera; nothing before the first switch, and after a
    // switch to a camera that could not be attached.
    std::optional<CaptureDeviceInput> videoDeviceInput() const { return videoDeviceInput_.get(); }
    AnyPublisher<std::optional<CaptureDeviceInput>> videoDeviceInputPublisher() const {
        return videoDeviceInput_.publisher();
    }

    // Makes `input` the session's camera. When it is the attached camera
    // already, a running session whose stream ended (the camera was
    // unplugged and is back) opens it again; nothing else changes. The previous camera is detached first; a camera that
    // cannot be attached logs "Error can't add video device input: …" and
    // leaves the session without one. A running session goes on running
    // with the new camera.
    void switchVideoInput(const CaptureDeviceInput& input);

    VisionManager& visionManager() { return *visionManager_; }
    const std::string& queueLabel() const { return queueLabel_; }

private:
    void startRunning();
    void stopRunning();
    void openCamera();
    void deliver(PixelBuffer picture, Instant captured, std::uint64_t connection);

    const FakeCameras& fakeCameras_;
    const std::string queueLabel_;
    ThreadQueue queue_;
    LatestFrameStream<VideoOutput> videoOutput_;
    std::unique_ptr<VisionManager> visionManager_;
    Published<std::optional<CaptureDeviceInput>> videoDeviceInput_{std::nullopt};
    std::atomic<bool> running_{false};

    // The attached camera and its connection number (0: none); a picture
    // carries the number it was captured under.
    mutable Mutex configuration_;
    std::optional<CaptureDeviceInput> attached_ SORVEN_GUARDED_BY(configuration_);
    std::atomic<std::uint64_t> connection_{0};
    std::uint64_t lastConnection_ = 0;

    // Owned by the queue.
    std::unique_ptr<CameraPictureSource> source_;
    std::uint64_t sourceConnection_ = 0;

    ScopedTaskSafety safety_;
};

}  // namespace sorven
