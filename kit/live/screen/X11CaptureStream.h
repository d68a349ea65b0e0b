// The capture stream of a modern screen input: a grab loop that reads one
// display area or one window of the X server at most `rate` times a second
// and hands each picture, as a '420f' sample buffer stamped with the host
// clock, to its sample handler. It is made for a first source, then only
// reconfigured (new size, new display or window); it can be started and
// stopped any number of times, and every start sets the capture up anew.
//
// When its source goes away (the window closes or hides, the area leaves
// the screen) the stream keeps running and waits for it: the gone handler
// gets the reason, no picture comes, and a few times a second it looks
// again; once a window of that id shows again (X gives a closed window's id
// to the next window that asks, a program started again gets its old one)
// or the area is on the screen, pictures come again at the configured rate.
// When the server breaks, the loop ends and the stop handler gets the
// reason; a later start tries again.
//
// Threads: the loop, the handlers and the start completion run on the
// queue given to `make` (the input's "co.sorven.display.ScreenCaptureSessionInput");
// the public members may be called from any thread and post there. The
// owner stops that queue before destroying the stream.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/FPS.h"
#include "kit/live/screen/ShareableContent.h"
#include "kit/live/screen/X11ScreenGrabber.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Timer.h"

namespace sorven {

class X11CaptureStream {
public:
    struct Configuration {
        int width = 0;  // in pixels, set on every source change
        int height = 0;
        FPS minimumFrameInterval = FPS::standard;  // at most this many pictures a second
        int queueDepth = static_cast<int>(X11ScreenGrabber::poolSize);
    };
    using SampleHandler = std::function<void(SampleBuffer)>;
    using StopHandler = std::function<void(const std::string& error)>;
    using GoneHandler = std::function<void(const std::string& reason)>;
    using StartCompletion = std::function<void(std::optional<std::string> error)>;

    // Nothing, with the reason in `error`, when no X server answers.
    static std::unique_ptr<X11CaptureStream> make(const ShareableContent& filter, Configuration configuration,
                                                  Executor& queue, SampleHandler onSample, GoneHandler onGone,
                                                  StopHandler onStop, std::string& error);
    ~X11CaptureStream();
    X11CaptureStream(const X11CaptureStream&) = delete;
    X11CaptureStream& operator=(const X11CaptureStream&) = delete;

    void startCapture(StartCompletion completion);
    void stopCapture();
    void updateConfiguration(Configuration configuration);
    void updateContentFilter(const ShareableContent& filter);

private:
    X11CaptureStream(std::unique_ptr<X11ScreenGrabber> grabber, const ShareableContent& filter,
                     Configuration configuration, Executor& queue, SampleHandler onSample, GoneHandler onGone,
                     StopHandler onStop);
    void grabOnce();
    // While waiting: whether the source may be back (a grab then tells).
    bool mayBeBack();
    void restartLoop();
    // The loop at the configured rate, or at the waiting one.
    void schedule();

    // Touched on the queue only.
    std::unique_ptr<X11ScreenGrabber> grabber_;
    X11ScreenGrabber::Target target_;
    Configuration configuration_;
    Executor& queue_;
    SampleHandler onSample_;
    GoneHandler onGone_;
    StopHandler onStop_;
    bool running_ = false;
    // Running, with the source gone.
    bool waiting_ = false;
    Timer loop_;
};

}  // namespace sorven
