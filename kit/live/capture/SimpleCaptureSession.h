// The smaller camera session: one camera fixed at construction, its '420f'
// pictures published as they come, no vision analysis, no part in the
// capture-session interface. It sets its camera up on its queue and starts
// capturing on its own once constructed; destroying it stops the camera.
//
// Threads: pictures are published on the session's queue
// "co.sorven.SimpleCaptureSession"; `start`/`stop` work on the calling
// thread (not from inside a picture subscriber); any thread.
#pragma once

#include <memory>
#include <optional>

#include "kit/live/capture/CameraPictureSource.h"
#include "kit/live/capture/CaptureDevice.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/ThreadQueue.h"
#include "kit/platform/reactive/LatestFrameStream.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

class SimpleCaptureSession {
public:
    // A fake camera is one of `fakeCameras`, which outlive the session.
    SimpleCaptureSession(CaptureDevice captureDevice, const FakeCameras& fakeCameras);
    ~SimpleCaptureSession();
    SimpleCaptureSession(const SimpleCaptureSession&) = delete;
    SimpleCaptureSession& operator=(const SimpleCaptureSession&) = delete;

    std::optional<SampleBuffer> sampleBuffer() const { return sampleBuffer_.get(); }
    AnyPublisher<std::optional<SampleBuffer>> sampleBufferPublisher() const { return sampleBuffer_.publisher(); }

    bool isRunning() const;
    void start();
    void stop();

private:
    void setupCaptureDevice();

    LatestFrameStream<SampleBuffer> sampleBuffer_;
    const CaptureDevice captureDevice_;
    const FakeCameras& fakeCameras_;
    ThreadQueue queue_{"co.sorven.SimpleCaptureSession"};
    mutable Mutex mutex_;
    bool attached_ SORVEN_GUARDED_BY(mutex_) = false;
    std::unique_ptr<CameraPictureSource> source_ SORVEN_GUARDED_BY(mutex_);
    ScopedTaskSafety safety_;
};

}  // namespace sorven
