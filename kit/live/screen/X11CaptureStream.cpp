/*
 * Runs a grab loop on one queue: the public members post their work there, and the timer calls
 * grabOnce, which turns each picture into a stamped sample or acts on the failure. Two flags steer
 * it: running_ says whether the loop is wanted, waiting_ that the source is gone and the loop only
 * looks for it. Since the loop's state is changed on that queue alone, it needs no lock. The
 * posted tasks hold a plain this, so the queue must have stopped before the stream is destroyed.
 */
#include "kit/live/screen/X11CaptureStream.h"

#include <chrono>

#include "kit/core/Log.h"
#include "kit/platform/Check.h"
#include "kit/platform/Clock.h"

namespace sorven {

namespace {

// A window is named by its id alone, its frame being ignored, while a display is an area whose
// fractional coordinates are cut toward zero.
X11ScreenGrabber::Target targetOf(const ShareableContent& filter) {
    if (const auto* window = std::get_if<ShareableWindow>(&filter)) return X11ScreenGrabber::Window{window->windowID};
    const auto& frame = std::get<ShareableDisplay>(filter).frame;
    return X11ScreenGrabber::DisplayArea{static_cast<int>(frame.x), static_cast<int>(frame.y),
                                         static_cast<int>(frame.width), static_cast<int>(frame.height)};
}

}  // namespace

std::unique_ptr<X11CaptureStream> X11CaptureStream::make(const ShareableContent& filter, Configuration configuration,
                                                         Executor& queue, SampleHandler onSample, GoneHandler onGone,
                                                         StopHandler onStop, std::string& error) {
    // The null name selects the default display; the reason for a failure is written to error by
    // open itself.
    auto connection = X11Connection::open(nullptr, &error);
    if (!connection) return nullptr;
    return std::unique_ptr<X11CaptureStream>(
        new X11CaptureStream(std::make_unique<X11ScreenGrabber>(std::move(connection)), filter, configuration, queue,
                             std::move(onSample), std::move(onGone), std::move(onStop)));
}

X11CaptureStream::X11CaptureStream(std::unique_ptr<X11ScreenGrabber> grabber, const ShareableContent& filter,
                                   Configuration configuration, Executor& queue, SampleHandler onSample,
                                   GoneHandler onGone, StopHandler onStop)
    : grabber_(std::move(grabber)),
      target_(targetOf(filter)),
      configuration_(configuration),
      queue_(queue),
      onSample_(std::move(onSample)),
      onGone_(std::move(onGone)),
      onStop_(std::move(onStop)) {}

X11CaptureStream::~X11CaptureStream() { loop_.cancel(); }

void X11CaptureStream::startCapture(StartCompletion completion) {
    queue_.post([this, completion = std::move(completion)] {
        if (!grabber_->connection().isHealthy()) {
            completion("the X server connection is broken");
            return;
        }
        running_ = true;
        waiting_ = false;
        // A fresh capture: nothing of an earlier one's window carries over.
        grabber_->forgetWindow();
        // The first grab happens inside this call, so the sample, gone or stop handler can run
        // before the completion does.
        restartLoop();
        completion(std::nullopt);
    });
}

void X11CaptureStream::stopCapture() {
    queue_.post([this] {
        running_ = false;
        waiting_ = false;
        loop_.cancel();
    });
}

void X11CaptureStream::updateConfiguration(Configuration configuration) {
    queue_.post([this, configuration] {
        const bool rateChanged = configuration.minimumFrameInterval != configuration_.minimumFrameInterval;
        configuration_ = configuration;
        // While waiting, the loop keeps its slow pace; the new rate is stored and schedule() reads
        // it once the source is back.
        if (running_ && rateChanged && !waiting_) restartLoop();
    });
}

void X11CaptureStream::updateContentFilter(const ShareableContent& filter) {
    // The target is worked out on the calling thread and swapped on the queue, so a grab sees
    // either the old one or the new one whole. The loop is not restarted: the next tick uses it.
    queue_.post([this, target = targetOf(filter)] { target_ = target; });
}

bool X11CaptureStream::mayBeBack() {
    SORVEN_DCHECK(queue_.isCurrent());
    // One round trip, where a grab of a window that is not there takes two
    // or three and would set up and drop its capture each time.
    if (const auto* window = std::get_if<X11ScreenGrabber::Window>(&target_))
        return grabber_->connection().isViewable(window->id);
    // An area has no such cheap test, so the grab itself decides.
    return true;
}

void X11CaptureStream::restartLoop() {
    loop_.cancel();
    // The first picture at once, then one per interval without drift.
    grabOnce();
    // The first grab may have ended the loop through a failure, and then no timer must be armed.
    // If it found the source gone, waiting_ is set and this arms the waiting interval.
    if (running_) schedule();
}

void X11CaptureStream::schedule() {
    // How often a stream waiting for its source looks for it.
    constexpr auto waitingInterval = std::chrono::milliseconds(250);
    const auto interval = waiting_ ? std::chrono::duration_cast<Duration>(waitingInterval)
                                   : std::chrono::duration_cast<Duration>(std::chrono::duration<double>(
                                         frameDuration(configuration_.minimumFrameInterval)));
    loop_ = Timer::repeating(queue_, interval, [this] { grabOnce(); });
}

void X11CaptureStream::grabOnce() {
    SORVEN_DCHECK(queue_.isCurrent());
    // A tick that still arrives after a stop does nothing.
    if (!running_) return;
    if (waiting_ && !mayBeBack()) return;
    auto result = grabber_->grab(target_);
    if (auto* error = std::get_if<X11ScreenGrabber::Error>(&result)) {
        switch (error->failure) {
            case X11ScreenGrabber::Failure::noBuffer:
                // Only this picture is lost; the loop goes on and the next tick tries again.
                Log::warning("Screen capture skipped a picture: " + error->message, true);
                return;
            case X11ScreenGrabber::Failure::sourceGone:
                // The handler hears of a disappearance once, not at every look that fails.
                if (waiting_) return;
                // Set before schedule(), which reads it to choose the 250 ms interval.
                waiting_ = true;
                schedule();
                onGone_(error->message);
                return;
            case X11ScreenGrabber::Failure::failed:
                // Cleared before the handler is called, and restartLoop() relies on it to leave
                // the timer off.
                running_ = false;
                waiting_ = false;
                loop_.cancel();
                onStop_(error->message);
                return;
        }
    }
    // The grab worked, so the source is back: with the flag cleared first, schedule() returns to
    // the configured rate, and the picture in hand is still delivered below.
    if (waiting_) {
        waiting_ = false;
        schedule();
    }
    SampleTimingInfo timing;
    // The duration is nominal, from the configured rate, while the stamp is the clock after the
    // grab; after a wait or a skipped picture the stamps lie further apart than the duration.
    timing.duration = MediaTime::make(1, timeScale(configuration_.minimumFrameInterval));
    timing.presentationTimeStamp = MediaTime::fromInstant(HostClock().now());
    if (auto sample = SampleBuffer::wrap(std::move(std::get<PixelBuffer>(result)), timing))
        onSample_(std::move(*sample));
}

}  // namespace sorven
