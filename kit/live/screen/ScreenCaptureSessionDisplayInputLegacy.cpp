/*
 * Grabs one monitor's area on a repeating timer and publishes each grab as a timed sample buffer.
 * Callers change the area, rate and running state under a mutex; a grab copies what it needs under
 * that mutex and does the slow work without it. Once the grabber holds the X connection, it is
 * used on the queue, so display lookups go there as well.
 */
#include "kit/live/screen/ScreenCaptureSessionDisplayInputLegacy.h"

#include <chrono>

#include "kit/core/Log.h"
#include "kit/platform/Clock.h"
#include "kit/platform/Mutex.h"

namespace sorven {

namespace {

// Without an id the first monitor wins: of monitors 5 and 9, no id gives 5, id 9 gives 9, and id 7
// gives nothing, as does a failed query.
std::optional<X11ScreenGrabber::DisplayArea> areaOf(X11Connection& connection, std::optional<std::uint32_t> id) {
    std::string error;
    auto monitors = connection.monitors(error);
    if (!monitors) return std::nullopt;
    for (const auto& monitor : *monitors)
        if (!id || monitor.id == *id)
            return X11ScreenGrabber::DisplayArea{monitor.x, monitor.y, monitor.width, monitor.height};
    return std::nullopt;
}

}  // namespace

ScreenCaptureSessionDisplayInputLegacy::ScreenCaptureSessionDisplayInputLegacy() {
    std::string error;
    auto connection = X11Connection::open(nullptr, &error);
    std::optional<std::uint32_t> mainID;
    if (connection) {
        std::string monitorsError;
        if (auto monitors = connection->monitors(monitorsError); monitors && !monitors->empty())
            mainID = monitors->front().id;
        // currentDisplayID_ stays empty here; as long as no display is chosen, this default area
        // is grabbed at the standard rate.
        screenInput_ = areaOf(*connection, std::nullopt);
        grabber_ = std::make_unique<X11ScreenGrabber>(std::move(connection));
    }
    if (!screenInput_)
        Log::error("Failed to create AVCaptureScreenInput with displayID: " + std::to_string(mainID.value_or(0)));
}

ScreenCaptureSessionDisplayInputLegacy::~ScreenCaptureSessionDisplayInputLegacy() {
    {
        MutexLock lock(mutex_);
        loop_.cancel();
    }
    // The mutex is released before this, since a grab under way may need it to finish.
    queue_.stop();
}

void ScreenCaptureSessionDisplayInputLegacy::start() {
    MutexLock lock(mutex_);
    if (!running_) startLocked();
}

void ScreenCaptureSessionDisplayInputLegacy::stop() {
    MutexLock lock(mutex_);
    if (running_) stopLocked();
}

void ScreenCaptureSessionDisplayInputLegacy::startLocked() {
    running_ = true;
    // Kept apart from frameRate_ so that sample durations match the timer that is really running,
    // even when a new rate has only been stored.
    runningRate_ = currentDisplayID_ ? frameRate_ : FPS::standard;
    const auto interval =
        std::chrono::duration_cast<Duration>(std::chrono::duration<double>(frameDuration(runningRate_)));
    loop_ = Timer::repeating(queue_, interval, [this] { grab(); });
}

void ScreenCaptureSessionDisplayInputLegacy::stopLocked() {
    running_ = false;
    loop_.cancel();
}

void ScreenCaptureSessionDisplayInputLegacy::updateInputSourceLegacy(const ScreenCaptureSessionInputType& source) {
    if (const auto* display = source.asDisplay()) updateDisplayInput(display->id);
}

void ScreenCaptureSessionDisplayInputLegacy::updateFPS(FPS fps) {
    MutexLock lock(mutex_);
    frameRate_ = fps;
    if (!running_ || !currentDisplayID_) return;
    // The interval is fixed when the timer is made, so a new rate needs a new timer.
    stopLocked();
    startLocked();
}

void ScreenCaptureSessionDisplayInputLegacy::updateDisplayInput(std::uint32_t displayID) {
    std::optional<X11ScreenGrabber::DisplayArea> area;
    // Asked on the queue, where the connection is used, and before the mutex is taken: a grab
    // running there needs the same mutex, so waiting with it held could deadlock.
    if (grabber_) area = queue_.sync([&] { return areaOf(grabber_->connection(), displayID); });
    // When the new display is not found, the old one and its area stay in force.
    if (!area) {
        Log::error("Failed to create AVCaptureScreenInput with displayID: " + std::to_string(displayID));
        return;
    }
    MutexLock lock(mutex_);
    currentDisplayID_ = displayID;
    screenInput_ = area;
}

bool ScreenCaptureSessionDisplayInputLegacy::isRunning() const {
    MutexLock lock(mutex_);
    return running_;
}

std::optional<std::uint32_t> ScreenCaptureSessionDisplayInputLegacy::currentDisplayID() const {
    MutexLock lock(mutex_);
    return currentDisplayID_;
}

FPS ScreenCaptureSessionDisplayInputLegacy::frameRate() const {
    MutexLock lock(mutex_);
    return frameRate_;
}

void ScreenCaptureSessionDisplayInputLegacy::grab() {
    std::optional<X11ScreenGrabber::DisplayArea> area;
    FPS rate;
    {
        MutexLock lock(mutex_);
        area = screenInput_;
        rate = runningRate_;
    }
    if (!area || !grabber_) return;
    auto result = grabber_->grab(*area);
    // Only this tick is lost; the timer goes on and the next one tries again.
    if (auto* error = std::get_if<X11ScreenGrabber::Error>(&result)) {
        Log::warning("Display capture failed: " + error->message, true);
        return;
    }
    SampleTimingInfo timing;
    timing.duration = MediaTime::make(1, timeScale(rate));
    timing.presentationTimeStamp = MediaTime::fromInstant(HostClock().now());
    if (auto sample = SampleBuffer::wrap(std::move(std::get<PixelBuffer>(result)), timing))
        sampleBuffer_.send(std::optional<SampleBuffer>(std::move(*sample)));
}

}  // namespace sorven
