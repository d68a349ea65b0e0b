/*
 * Puts one set of start, stop, rate and source calls in front of either a single modern input or a
 * pair of legacy ones. One mutex orders those calls and guards the current source; the running
 * flag is atomic, so it can be read, or cleared by a failing stream, without the mutex. Pictures
 * bypass all of this and go from the inputs straight to subscribers.
 */
#include "kit/live/screen/ScreenCaptureSession.h"

#include "kit/core/Log.h"
#include "kit/live/screen/ScreenCaptureSessionDisplayInputLegacy.h"
#include "kit/live/screen/ScreenCaptureSessionInput.h"
#include "kit/live/screen/ScreenCaptureSessionWindowInputLegacy.h"
#include "kit/platform/Mutex.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven {

ScreenCaptureSession::Form ScreenCaptureSession::formFromSettings() {
    return PersistentSettings::legacyScreenCapture().wrappedValue().value_or(false) ? Form::legacy : Form::modern;
}

ScreenCaptureSession::ScreenCaptureSession(Executor& timerExecutor, Form form) : form_(form) {
    if (form_ == Form::modern) {
        // In the modern form this input serves displays too, whatever its name, and displayInput_
        // stays null; the other methods test that pointer before using it.
        windowInput_ = std::make_unique<ScreenCaptureSessionInput>(timerExecutor);
        windowInput_->setStreamStoppedHandler(safety_.bind([this](const std::string& error) { streamStopped(error); }));
    } else {
        windowInput_ = std::make_unique<ScreenCaptureSessionWindowInputLegacy>(timerExecutor);
        displayInput_ = std::make_unique<ScreenCaptureSessionDisplayInputLegacy>();
    }
    // The inputs' pictures are passed on as they come, not stored again.
    output_ = displayInput_ ? merge<std::optional<SampleBuffer>>({windowInput_->output(), displayInput_->output()})
                            : windowInput_->output();
}

ScreenCaptureSession::~ScreenCaptureSession() = default;

ScreenCaptureSessionInputType ScreenCaptureSession::currentInput() const {
    MutexLock lock(mutex_);
    return currentInput_;
}

void ScreenCaptureSession::switchInput(const ScreenCaptureSessionInputType& source,
                                       const ShareableContent& shareableContent) {
    MutexLock lock(mutex_);
    if (source == currentInput_) return;
    currentInput_ = source;
    windowInput_->updateInputSource(source, shareableContent);
}

void ScreenCaptureSession::switchInputLegacy(const ScreenCaptureSessionInputType& source) {
    MutexLock lock(mutex_);
    if (source == currentInput_) return;
    // Both stop, whichever was active, so the old source cannot go on sending beside the new one.
    if (displayInput_) displayInput_->stop();
    windowInput_->stop();
    currentInput_ = source;
    ScreenCaptureSessionInputProtocol* matching = nullptr;
    if (source.asDisplay()) matching = displayInput_.get();
    if (source.asWindow()) matching = windowInput_.get();
    // With a source that is neither kind, both inputs stay stopped but isRunning_ is left as it
    // was: a running session switched to none and then to a window starts the window input without
    // another start().
    if (!matching) return;
    matching->updateInputSourceLegacy(source);
    // A running session keeps capturing its new source: start() would do
    // nothing while it counts as running.
    if (isRunning_) matching->start();
}

void ScreenCaptureSession::start() {
    MutexLock lock(mutex_);
    // A start without a source is not remembered; it must be repeated once a source is set.
    if (isRunning_ || currentInput_.isNone()) return;
    isRunning_ = true;
    if (form_ == Form::modern) {
        windowInput_->start();
    } else if (currentInput_.asWindow()) {
        windowInput_->start();
    } else if (displayInput_) {
        displayInput_->start();
    }
}

void ScreenCaptureSession::stop() {
    MutexLock lock(mutex_);
    if (!isRunning_) return;
    isRunning_ = false;
    if (displayInput_) displayInput_->stop();
    windowInput_->stop();
}

void ScreenCaptureSession::updateFPS(FPS fps) {
    MutexLock lock(mutex_);
    if (form_ == Form::modern) {
        windowInput_->updateFPS(fps);
    } else if (currentInput_.asWindow()) {
        // A legacy window gets its own rate in place of the standard one; other rates pass
        // unchanged. The input not in use does not hear of the change.
        windowInput_->updateFPS(fps == FPS::standard ? FPS::artificialWindowSession : fps);
    } else if (currentInput_.asDisplay() && displayInput_) {
        displayInput_->updateFPS(fps);
    }
}

void ScreenCaptureSession::streamStopped(const std::string& error) {
    // The input has stopped itself; a later start() starts it again.
    isRunning_ = false;
    Log::error(error, true);
}

}  // namespace sorven
