// The legacy window input of a screen capture session: takes a still
// picture of one window every 1/`frameRate` seconds (4 per second unless
// changed) on the main loop, stamped with the host clock and a duration of
// 1/rate at a timescale of rate × 1000. A window that has gone yields no
// picture for that tick; the timer goes on. Changing the window of a
// running input takes effect at its next start or rate change.
//
// Threads: every member may be called from any thread; the timer, the grab
// and the publishing run on the timer executor (the main loop unless given).
#pragma once

#include <memory>
#include <optional>

#include "kit/live/screen/ScreenCaptureSessionInputProtocol.h"
#include "kit/live/screen/X11ScreenGrabber.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/Timer.h"
#include "kit/platform/reactive/FrameStream.h"

namespace sorven {

class ScreenCaptureSessionWindowInputLegacy final : public ScreenCaptureSessionInputProtocol {
public:
    // `timerExecutor`: the main loop, or a test's; it outlives the input.
    explicit ScreenCaptureSessionWindowInputLegacy(Executor& timerExecutor);
    ~ScreenCaptureSessionWindowInputLegacy() override;

    AnyPublisher<std::optional<SampleBuffer>> output() const override { return sampleBuffer_.publisher(); }
    void start() override;
    void stop() override;
    void updateInputSourceLegacy(const ScreenCaptureSessionInputType& source) override;
    void updateInputSource(const ScreenCaptureSessionInputType& source, const ShareableContent&) override {
        updateInputSourceLegacy(source);
    }
    void updateFPS(FPS fps) override;

    bool isCapturing() const;
    std::optional<std::uint32_t> windowID() const;
    FPS frameRate() const;

    // One picture of the window now; nothing when it cannot be taken.
    std::optional<SampleBuffer> captureWindowImage(std::uint32_t windowID);

private:
    void startCaptureTimerLocked(std::uint32_t windowID) SORVEN_REQUIRES(mutex_);

    mutable Mutex mutex_;
    FPS frameRate_ SORVEN_GUARDED_BY(mutex_) = FPS::artificialWindowSession;
    Timer captureTimer_;  // active: capturing
    std::optional<std::uint32_t> windowID_ SORVEN_GUARDED_BY(mutex_);
    FrameStream<std::optional<SampleBuffer>> sampleBuffer_;
    Executor& timerExecutor_;
    Mutex grabberMutex_;
    std::unique_ptr<X11ScreenGrabber> grabber_ SORVEN_GUARDED_BY(grabberMutex_);  // opened on first use
    ScopedTaskSafety safety_;
};

}  // namespace sorven
