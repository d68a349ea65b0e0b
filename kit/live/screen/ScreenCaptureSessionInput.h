// The modern input of a screen capture session: one X11CaptureStream for a
// display or a window, made on the first source and then only reconfigured,
// whose pictures are kept as `lastSampleBuffer` and republished by a repeat
// timer at `frameRate` with fresh host-clock times, so a still source is
// still published at the timer rate (only the timing is copied, never the
// pixels).
//
// While the source has gone (the window closed or hid) the input stays
// running and publishes nothing; the stream looks for the source and,
// once a window of that id shows again, its pictures come again without a
// new start. A start that fails (the X server cannot be reached) clears
// the running state and stops the repeat timer; a stream that ends with an
// error (the server went away) stops the input the same way and tells the
// stream-stopped handler, so a later `start()` starts the stream again.
//
// Threads: the stream grabs on the input's queue
// "co.sorven.display.ScreenCaptureSessionInput"; the repeat timer runs and
// publishes on the timer executor (the main loop unless given). Every member
// may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "kit/core/Atomic.h"
#include "kit/live/screen/ScreenCaptureSessionInputProtocol.h"
#include "kit/live/screen/X11CaptureStream.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/ThreadQueue.h"
#include "kit/platform/Timer.h"
#include "kit/platform/reactive/FrameStream.h"

namespace sorven {

class ScreenCaptureSessionInput final : public ScreenCaptureSessionInputProtocol {
public:
    // `timerExecutor`: the main loop, or a test's; it outlives the input.
    explicit ScreenCaptureSessionInput(Executor& timerExecutor);
    ~ScreenCaptureSessionInput() override;

    AnyPublisher<std::optional<SampleBuffer>> output() const override { return sampleBuffer_.publisher(); }
    void start() override;
    void stop() override;
    // Logs "Attempt to use legacy source update" (once) and does nothing.
    void updateInputSourceLegacy(const ScreenCaptureSessionInputType& source) override;
    void updateInputSource(const ScreenCaptureSessionInputType& source,
                           const ShareableContent& shareableContent) override;
    void updateFPS(FPS fps) override;
    void setStreamStoppedHandler(std::function<void(const std::string& error)> handler) override;

    bool isRunning() const;
    bool hasStream() const;
    FPS frameRate() const;
    X11CaptureStream::Configuration streamConfiguration() const;

private:
    void restartTimerLocked() SORVEN_REQUIRES(mutex_);
    void republish();
    void sourceGone(const std::string& reason);
    void streamStopped(const std::string& error);

    mutable Mutex mutex_;
    FPS frameRate_ SORVEN_GUARDED_BY(mutex_) = FPS::standard;
    X11CaptureStream::Configuration streamConfig_ SORVEN_GUARDED_BY(mutex_);
    bool isRunning_ SORVEN_GUARDED_BY(mutex_) = false;
    Atomic<std::optional<SampleBuffer>> lastSampleBuffer_;
    Timer bufferTimer_;
    FrameStream<std::optional<SampleBuffer>> sampleBuffer_;
    std::function<void(const std::string&)> onStreamStopped_ SORVEN_GUARDED_BY(mutex_);
    Executor& timerExecutor_;
    std::unique_ptr<X11CaptureStream> stream_ SORVEN_GUARDED_BY(mutex_);
    // Stopped (its tasks run) before the stream above goes.
    ThreadQueue queue_{"co.sorven.display.ScreenCaptureSessionInput"};
    ScopedTaskSafety safety_;
};

}  // namespace sorven
