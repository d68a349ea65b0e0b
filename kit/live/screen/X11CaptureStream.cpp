#include "kit/live/screen/X11CaptureStream.h"

#include <chrono>

#include "kit/core/Log.h"
#include "kit/platform/Check.h"
#include "kit/platform/Clock.h"

namespace sorven {

namespace {

X11ScreenGrabber::Target targetOf(const ShareableContent& filter) {
    if (const auto* window = std::get_if<ShareableWindow>(&filter)) return X11ScreenGrabber::Window{window->windowID};
    const auto& frame = std::get<ShareableDisplay>(filter).frame;
    return X11ScreenGrabber::DisplayArea{static_cast<int>(frame.x), static_cast<int>(frame.y),
                                         static_cast<int>(frame.width), static_cast<int>(frame.height)};
}

}  // namespace

std::unique_ptr<X11CaptureStream> X11CaptureStream::make(const ShareableContent& filter, Configuration configuration,
                                                         Executor& queue, SampleHandler onSample, StopHandler onStop,
                                                         std::string& error) {
    auto connection = X11Connection::open(nullptr, &error);
    if (!connection) return nullptr;
    return std::unique_ptr<X11CaptureStream>(
        new X11CaptureStream(std::make_unique<X11ScreenGrabber>(std::move(connection)), filter, configuration, queue,
                             std::move(onSample), std::move(onStop)));
}

X11CaptureStream::X11CaptureStream(std::unique_ptr<X11ScreenGrabber> grabber, const ShareableContent& filter,
                                   Configuration configuration, Executor& queue, SampleHandler onSample,
                                   StopHandler onStop)
    : grabber_(std::move(grabber)),
      target_(targetOf(filter)),
      configuration_(configuration),
      queue_(queue),
      onSample_(std::move(onSample)),
      onStop_(std::move(onStop)) {}

X11CaptureStream::~X11CaptureStream() { loop_.cancel(); }

void X11CaptureStream::startCapture(StartCompletion completion) {
    queue_.post([this, completion = std::move(completion)] {
        if (auto error = checkSource()) {
            completion(std::move(error));
            return;
        }
        running_ = true;
        restartLoop();
        completion(std::nullopt);
    });
}

void X11CaptureStream::stopCapture() {
    queue_.post([this] {
        running_ = false;
        loop_.cancel();
    });
}

void X11CaptureStream::updateConfiguration(Configuration configuration) {
    queue_.post([this, configuration] {
        const bool rateChanged = configuration.minimumFrameInterval != configuration_.minimumFrameInterval;
        configuration_ = configuration;
        if (running_ && rateChanged) restartLoop();
    });
}

void X11CaptureStream::updateContentFilter(const ShareableContent& filter) {
    queue_.post([this, target = targetOf(filter)] { target_ = target; });
}

std::optional<std::string> X11CaptureStream::checkSource() {
    SORVEN_DCHECK(queue_.isCurrent());
    auto& connection = grabber_->connection();
    if (!connection.isHealthy()) return "the X server connection is broken";
    if (const auto* window = std::get_if<X11ScreenGrabber::Window>(&target_)) {
        auto described = connection.describe(window->id);
        if (!described) return "window " + std::to_string(window->id) + " does not exist";
        if (!described->viewable) return "window " + std::to_string(window->id) + " is not on screen";
    }
    return std::nullopt;
}

void X11CaptureStream::restartLoop() {
    loop_.cancel();
    // The first picture at once, then one per interval without drift.
    grabOnce();
    if (!running_) return;
    const auto interval = std::chrono::duration_cast<Duration>(
        std::chrono::duration<double>(frameDuration(configuration_.minimumFrameInterval)));
    loop_ = Timer::repeating(queue_, interval, [this] { grabOnce(); });
}

void X11CaptureStream::grabOnce() {
    SORVEN_DCHECK(queue_.isCurrent());
    if (!running_) return;
    auto result = grabber_->grab(target_);
    if (auto* error = std::get_if<X11ScreenGrabber::Error>(&result)) {
        if (error->failure == X11ScreenGrabber::Failure::noBuffer) {
            Log::warning("Screen capture skipped a picture: " + error->message, true);
            return;
        }
        running_ = false;
        loop_.cancel();
        onStop_(error->message);
        return;
    }
    SampleTimingInfo timing;
    timing.duration = MediaTime::make(1, timeScale(configuration_.minimumFrameInterval));
    timing.presentationTimeStamp = MediaTime::fromInstant(HostClock().now());
    if (auto sample = SampleBuffer::wrap(std::move(std::get<PixelBuffer>(result)), timing))
        onSample_(std::move(*sample));
}

}  // namespace sorven
