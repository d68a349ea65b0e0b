/*
 * Separates taking pictures from sending them: the capture stream stores its newest picture, and a
 * timer sends the stored one at the chosen rate with fresh timing. Subscribers thus get a steady
 * flow even while the source delivers nothing new. A source must be set before start(), since that
 * is what builds the stream. One mutex guards the state and is released before pictures or the
 * stop handler go out.
 */
#include "kit/live/screen/ScreenCaptureSessionInput.h"

#include <chrono>

#include "kit/core/Log.h"
#include "kit/live/screen/ScreenCaptureSizing.h"
#include "kit/platform/Clock.h"
#include "kit/platform/Mutex.h"

namespace sorven {

ScreenCaptureSessionInput::ScreenCaptureSessionInput(Executor& timerExecutor) : timerExecutor_(timerExecutor) {
    streamConfig_.minimumFrameInterval = frameRate_;
}

ScreenCaptureSessionInput::~ScreenCaptureSessionInput() {
    MutexLock lock(mutex_);
    bufferTimer_.cancel();
}

void ScreenCaptureSessionInput::start() {
    MutexLock lock(mutex_);
    if (!stream_ || isRunning_) return;
    // Set before the stream answers, so a second start() returns at once and the callback can see
    // a stop() that came in between.
    isRunning_ = true;
    stream_->startCapture(safety_.bind([this](std::optional<std::string> error) {
        MutexLock lock(mutex_);
        if (error) {
            Log::error(*error, true);
            isRunning_ = false;
            bufferTimer_.cancel();
            return;
        }
        // A stop may have come in while the stream was starting.
        if (isRunning_) restartTimerLocked();
    }));
}

void ScreenCaptureSessionInput::stop() {
    MutexLock lock(mutex_);
    if (!isRunning_) return;
    // The stream object is kept, so the next start() uses it with its present source.
    if (stream_) stream_->stopCapture();
    bufferTimer_.cancel();
    isRunning_ = false;
}

void ScreenCaptureSessionInput::updateInputSourceLegacy(const ScreenCaptureSessionInputType&) {
    Log::error("Attempt to use legacy source update", true);
}

void ScreenCaptureSessionInput::updateInputSource(const ScreenCaptureSessionInputType&,
                                                  const ShareableContent& shareableContent) {
    MutexLock lock(mutex_);
    // What is captured follows from the content alone; the source argument is not used. The size
    // is worked out anew on each call.
    const auto size = ScreenCaptureSizing::outputSize(shareableContent, ScreenCaptureSizing::screens());
    streamConfig_.width = size.width;
    streamConfig_.height = size.height;
    // An existing stream is changed in place, so its callbacks and the running flag carry over.
    if (stream_) {
        stream_->updateConfiguration(streamConfig_);
        stream_->updateContentFilter(shareableContent);
        return;
    }
    std::string error;
    stream_ = X11CaptureStream::make(shareableContent, streamConfig_, queue_, safety_.bind([this](SampleBuffer sample) {
        // A sample without an image does not replace the stored picture, which the timer goes on
        // sending.
        if (sample.imageBuffer()) lastSampleBuffer_ >> std::optional<SampleBuffer>(std::move(sample));
    }),
                                     safety_.bind([this](const std::string& reason) { sourceGone(reason); }),
                                     safety_.bind([this](const std::string& reason) { streamStopped(reason); }), error);
    if (!stream_) Log::error(error, true);
}

void ScreenCaptureSessionInput::updateFPS(FPS fps) {
    MutexLock lock(mutex_);
    // An equal rate leaves the timer alone; a restart would shift its next tick.
    if (fps == frameRate_) return;
    frameRate_ = fps;
    if (isRunning_) restartTimerLocked();
}

void ScreenCaptureSessionInput::setStreamStoppedHandler(std::function<void(const std::string&)> handler) {
    MutexLock lock(mutex_);
    onStreamStopped_ = std::move(handler);
}

bool ScreenCaptureSessionInput::isRunning() const {
    MutexLock lock(mutex_);
    return isRunning_;
}

bool ScreenCaptureSessionInput::hasStream() const {
    MutexLock lock(mutex_);
    return stream_ != nullptr;
}

FPS ScreenCaptureSessionInput::frameRate() const {
    MutexLock lock(mutex_);
    return frameRate_;
}

X11CaptureStream::Configuration ScreenCaptureSessionInput::streamConfiguration() const {
    MutexLock lock(mutex_);
    return streamConfig_;
}

void ScreenCaptureSessionInput::restartTimerLocked() {
    const auto interval =
        std::chrono::duration_cast<Duration>(std::chrono::duration<double>(frameDuration(frameRate_)));
    bufferTimer_ = Timer::repeating(timerExecutor_, interval, safety_.bind([this] { republish(); }));
}

void ScreenCaptureSessionInput::republish() {
    auto last = lastSampleBuffer_.value();
    // Nothing is stored before the first picture or after the source has gone, so those ticks send
    // nothing.
    if (!last) return;
    FPS rate;
    {
        MutexLock lock(mutex_);
        rate = frameRate_;
    }
    SampleTimingInfo timing;
    // One unit of the rate's time scale: a scale of 30 makes the sample last 1/30 s. A still
    // picture gets a new start time with each sending.
    timing.duration = MediaTime::make(1, timeScale(rate));
    timing.presentationTimeStamp = MediaTime::fromInstant(HostClock().now());
    last->setTiming({timing});
    sampleBuffer_.send(last);
}

void ScreenCaptureSessionInput::sourceGone(const std::string& reason) {
    // Its last picture is not sent on as if it still showed; the timer sends
    // again once the stream has a picture of the source back.
    lastSampleBuffer_ >> std::optional<SampleBuffer>();
    Log::error(reason, true);
}

// Ends the run, unlike sourceGone(), which leaves the flag and the timer as they are.
void ScreenCaptureSessionInput::streamStopped(const std::string& error) {
    std::function<void(const std::string&)> handler;
    {
        MutexLock lock(mutex_);
        isRunning_ = false;
        bufferTimer_.cancel();
        // Copied under the mutex and called after its release, so that the handler may call back
        // into this input, for example start(), without a deadlock.
        handler = onStreamStopped_;
    }
    if (handler) handler(error);
}

}  // namespace sorven
