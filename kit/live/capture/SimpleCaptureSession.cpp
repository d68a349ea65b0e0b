/*
 * Runs one camera and publishes its pictures. Construction posts the set-up to the queue, which
 * checks that the device can be attached and then opens the picture source; its callbacks are
 * bound to safety_ and fill sampleBuffer_. mutex_ guards attached_ and source_ against callers on
 * other threads.
 */
#include "kit/live/capture/SimpleCaptureSession.h"

#include "kit/core/Log.h"
#include "kit/live/capture/CaptureDeviceInput.h"
#include "kit/platform/Mutex.h"

namespace sorven {

SimpleCaptureSession::SimpleCaptureSession(CaptureDevice captureDevice, const FakeCameras& fakeCameras)
    : captureDevice_(std::move(captureDevice)), fakeCameras_(fakeCameras) {
    queue_.post(safety_.wrap([this] { setupCaptureDevice(); }));
}

SimpleCaptureSession::~SimpleCaptureSession() {
    // The bound tasks are cancelled before the source is closed, and the queue stops last because
    // the source was opened on it.
    safety_.cancel();
    stop();
    queue_.stop(ThreadQueue::Pending::drop);
}

void SimpleCaptureSession::setupCaptureDevice() {
    auto input = CaptureDeviceInput::make(captureDevice_);
    if (!input) return;  // silently: the device is gone
    {
        MutexLock lock(mutex_);
        std::string error;
        attached_ = CaptureDeviceInput::canAttach(input->device(), fakeCameras_, &error);
        if (!attached_) Log::error("Error can't add video device input: " + input->description());
    }
    // The lock is already released here, since start() takes mutex_ itself.
    start();
}

bool SimpleCaptureSession::isRunning() const {
    MutexLock lock(mutex_);
    return source_ != nullptr;
}

void SimpleCaptureSession::start() {
    MutexLock lock(mutex_);
    // A call before set-up has attached the device does nothing and is not remembered; set-up
    // calls start() itself.
    if (source_ || !attached_) return;
    std::string error;
    source_ = CameraPictureSource::open(
        captureDevice_, fakeCameras_, queue_, safety_.bind([this](PixelBuffer picture, Instant captured) {
            sampleBuffer_.set(SampleBuffer::wrap(
                std::move(picture),
                {MediaTime::invalidTime(), MediaTime::fromInstant(captured), MediaTime::invalidTime()}));
        }),
        safety_.bind([id = captureDevice_.uniqueID](const std::string& reason) {
            Log::warning("Camera " + id + " stopped: " + reason);
        }),
        &error);
    if (!source_) Log::error("Camera " + captureDevice_.uniqueID + " cannot stream: " + error);
}

void SimpleCaptureSession::stop() {
    // Moved out under the lock but destroyed after it is released, so closing the camera does not
    // hold up isRunning().
    std::unique_ptr<CameraPictureSource> source;
    {
        MutexLock lock(mutex_);
        source = std::move(source_);
    }
}

}  // namespace sorven
