// The legacy display input of a screen capture session: grabs one display
// (the first RandR monitor until a source names another) at `frameRate` on
// its queue "co.sorven.screen.display" and publishes every picture there,
// stamped with the host clock. The source is changed in place, running or
// not; a rate change of a running input with a chosen display restarts it
// at the new rate.
//
// Threads: every member may be called from any thread; pictures are
// published on the input's queue.
#pragma once

#include <memory>
#include <optional>

#include "kit/live/screen/ScreenCaptureSessionInputProtocol.h"
#include "kit/live/screen/X11ScreenGrabber.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/ThreadQueue.h"
#include "kit/platform/Timer.h"
#include "kit/platform/reactive/FrameStream.h"

namespace sorven {

class ScreenCaptureSessionDisplayInputLegacy final : public ScreenCaptureSessionInputProtocol {
public:
    ScreenCaptureSessionDisplayInputLegacy();
    ~ScreenCaptureSessionDisplayInputLegacy() override;

    AnyPublisher<std::optional<SampleBuffer>> output() const override { return sampleBuffer_.publisher(); }
    void start() override;
    void stop() override;
    void updateInputSourceLegacy(const ScreenCaptureSessionInputType& source) override;
    void updateInputSource(const ScreenCaptureSessionInputType& source, const ShareableContent&) override {
        updateInputSourceLegacy(source);
    }
    void updateFPS(FPS fps) override;

    bool isRunning() const;
    std::optional<std::uint32_t> currentDisplayID() const;
    FPS frameRate() const;

private:
    void updateDisplayInput(std::uint32_t displayID);
    void startLocked() SORVEN_REQUIRES(mutex_);
    void stopLocked() SORVEN_REQUIRES(mutex_);
    void grab();

    mutable Mutex mutex_;
    std::unique_ptr<X11ScreenGrabber> grabber_;  // used on the queue only
    std::optional<X11ScreenGrabber::DisplayArea> screenInput_ SORVEN_GUARDED_BY(mutex_);
    std::optional<std::uint32_t> currentDisplayID_ SORVEN_GUARDED_BY(mutex_);
    FPS frameRate_ SORVEN_GUARDED_BY(mutex_) = FPS::standard;
    FPS runningRate_ SORVEN_GUARDED_BY(mutex_) = FPS::standard;
    bool running_ SORVEN_GUARDED_BY(mutex_) = false;
    Timer loop_;
    FrameStream<std::optional<SampleBuffer>> sampleBuffer_;
    ThreadQueue queue_{"co.sorven.screen.display"};
};

}  // namespace sorven
