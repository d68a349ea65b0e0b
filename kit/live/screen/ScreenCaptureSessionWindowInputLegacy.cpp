/*
 * Polls one window for pictures: a repeating timer on the executor calls captureWindowImage with
 * the id it was armed with and publishes what comes back. The timer, the window id and the rate
 * are changed under mutex_, the grabber under grabberMutex_, so a slow grab does not hold up
 * start, stop or a rate change. A source update only records the id.
 */
#include "kit/live/screen/ScreenCaptureSessionWindowInputLegacy.h"

#include <chrono>

#include "kit/platform/Clock.h"
#include "kit/platform/Mutex.h"

namespace sorven {

ScreenCaptureSessionWindowInputLegacy::ScreenCaptureSessionWindowInputLegacy(Executor& timerExecutor)
    : timerExecutor_(timerExecutor) {}

ScreenCaptureSessionWindowInputLegacy::~ScreenCaptureSessionWindowInputLegacy() {
    MutexLock lock(mutex_);
    captureTimer_.cancel();
}

void ScreenCaptureSessionWindowInputLegacy::start() {
    MutexLock lock(mutex_);
    // With no window set yet this does nothing, and a later source update does not arm the timer
    // by itself.
    if (windowID_) startCaptureTimerLocked(*windowID_);
}

void ScreenCaptureSessionWindowInputLegacy::stop() {
    MutexLock lock(mutex_);
    captureTimer_.cancel();
}

void ScreenCaptureSessionWindowInputLegacy::updateInputSourceLegacy(const ScreenCaptureSessionInputType& source) {
    if (const auto* window = source.asWindow()) {
        MutexLock lock(mutex_);
        windowID_ = window->id;
    }
}

void ScreenCaptureSessionWindowInputLegacy::updateFPS(FPS fps) {
    MutexLock lock(mutex_);
    frameRate_ = fps;
    // The interval is fixed when the timer is made, so a capturing input is armed again; an idle
    // one just keeps the rate for its next start.
    if (captureTimer_.isActive() && windowID_) startCaptureTimerLocked(*windowID_);
}

bool ScreenCaptureSessionWindowInputLegacy::isCapturing() const {
    MutexLock lock(mutex_);
    return captureTimer_.isActive();
}

std::optional<std::uint32_t> ScreenCaptureSessionWindowInputLegacy::windowID() const {
    MutexLock lock(mutex_);
    return windowID_;
}

FPS ScreenCaptureSessionWindowInputLegacy::frameRate() const {
    MutexLock lock(mutex_);
    return frameRate_;
}

void ScreenCaptureSessionWindowInputLegacy::startCaptureTimerLocked(std::uint32_t windowID) {
    captureTimer_.cancel();
    // A rate of 4 gives an interval of 250 ms.
    const auto interval =
        std::chrono::duration_cast<Duration>(std::chrono::duration<double>(frameDuration(frameRate_)));
    captureTimer_ = Timer::repeating(timerExecutor_, interval, safety_.bind([this, windowID] {
        // A tick without a picture sends nothing, so the last one published stays current.
        if (auto sample = captureWindowImage(windowID)) sampleBuffer_.send(sample);
    }));
}

std::optional<SampleBuffer> ScreenCaptureSessionWindowInputLegacy::captureWindowImage(std::uint32_t windowID) {
    // Read before grabberMutex_ is taken, because frameRate() locks mutex_ and the two are not to
    // be nested.
    FPS rate = frameRate();
    MutexLock lock(grabberMutex_);
    if (!grabber_) {
        auto connection = X11Connection::open();
        if (!connection) return std::nullopt;
        grabber_ = std::make_unique<X11ScreenGrabber>(std::move(connection));
    }
    auto result = grabber_->grab(X11ScreenGrabber::Window{windowID});
    auto* picture = std::get_if<PixelBuffer>(&result);
    if (!picture) {
        // A broken connection is opened again at the next tick.
        if (!grabber_->connection().isHealthy()) grabber_.reset();
        return std::nullopt;
    }
    const auto perSecond = static_cast<std::int32_t>(rawValue(rate));
    SampleTimingInfo timing;
    // At rate 4 this is 1000/4000, a quarter of a second.
    timing.duration = MediaTime::make(1000, perSecond * 1000);
    timing.presentationTimeStamp = MediaTime::fromInstant(HostClock().now());
    return SampleBuffer::wrap(std::move(*picture), timing);
}

}  // namespace sorven
