// A capture session for one screen source, a display or a window: the
// capture-session manager makes one per source id, switches its source, and
// starts, stops and re-rates it through CaptureSessionProtocol. Its pictures
// are '420f' full-range sample buffers.
//
// Two forms, chosen at construction (by default from the setting
// PersistentSettings::legacyScreenCapture, modern when it is not set):
// - modern: one ScreenCaptureSessionInput serves displays and windows; the
//   source changes with `switchInput(source, content)` in place, running or
//   not;
// - legacy: a display input and a window input; `switchInputLegacy` stops
//   both and hands the source to the matching one, which a running session
//   starts again at once (so a switch never leaves it running but silent).
//
// A switch to a source equal to the current one (a window that only moved
// or changed its title) does nothing. A window that closes leaves the
// session running without pictures, the reason logged once; a window that
// shows again under the same id (X hands a closed window's id to the next
// one) is captured again at once. When the capture ends with an error (the
// X server went away), the session is no longer running, logs the reason
// once, and its input has stopped, so `start()` starts it again; each start
// sets the capture up anew.
//
// Threads: every member may be called from any thread. Pictures are
// published on the inputs' threads (the main loop for the modern input and
// the legacy window input, "co.sorven.screen.display" for legacy displays).
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "kit/live/screen/ScreenCaptureSessionInputProtocol.h"
#include "kit/live/screen/ScreenCaptureSessionProtocol.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/reactive/Merge.h"

namespace sorven {

class ScreenCaptureSession final : public ScreenCaptureSessionProtocol {
public:
    enum class Form { modern, legacy };
    // The form the setting asks for.
    static Form formFromSettings();

    // The repeat and window timers run on `timerExecutor` (the main loop, or
    // a test's), which outlives the session.
    ScreenCaptureSession(Executor& timerExecutor, Form form);
    ~ScreenCaptureSession() override;

    AnyPublisher<std::optional<SampleBuffer>> output() const override { return output_; }
    bool isRunning() const override { return isRunning_.load(); }
    void start() override;
    void stop() override;
    void updateFPS(FPS fps) override;

    Form form() const { return form_; }
    ScreenCaptureSessionInputType currentInput() const;
    void switchInput(const ScreenCaptureSessionInputType& source, const ShareableContent& shareableContent) override;
    void switchInputLegacy(const ScreenCaptureSessionInputType& source) override;

    // The inputs, for the manager's diagnostics and for tests; the display
    // input exists in the legacy form only.
    ScreenCaptureSessionInputProtocol& windowInput() { return *windowInput_; }
    ScreenCaptureSessionInputProtocol* displayInput() { return displayInput_.get(); }

private:
    void streamStopped(const std::string& error);

    const Form form_;
    mutable Mutex mutex_;
    ScreenCaptureSessionInputType currentInput_ SORVEN_GUARDED_BY(mutex_);
    AnyPublisher<std::optional<SampleBuffer>> output_;
    std::atomic<bool> isRunning_{false};
    std::unique_ptr<ScreenCaptureSessionInputProtocol> displayInput_;
    std::unique_ptr<ScreenCaptureSessionInputProtocol> windowInput_;
    ScopedTaskSafety safety_;
};

}  // namespace sorven
