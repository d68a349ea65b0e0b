/*
 * Streams one camera at a time on the session's own queue and publishes its analysed pictures.
 * switchVideoInput records the wanted camera under a lock and gives the attachment a number;
 * openCamera, on the queue, compares it with the number its open source was made for and keeps,
 * closes or replaces that source. Pictures carry the number too, so deliver can drop those of an
 * earlier attachment.
 */
#include "kit/live/capture/VideoDeviceCaptureSession.h"

#include "kit/core/Log.h"
#include "kit/platform/Check.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/Mutex.h"

namespace sorven {

VideoDeviceCaptureSession::VideoDeviceCaptureSession(const FakeCameras& fakeCameras, Executor& main)
    : VideoDeviceCaptureSession(fakeCameras, std::make_unique<VisionManager>(main, main.clock())) {}

VideoDeviceCaptureSession::VideoDeviceCaptureSession(const FakeCameras& fakeCameras,
                                                     std::unique_ptr<VisionManager> visionManager)
    : fakeCameras_(fakeCameras),
      queueLabel_(DispatchQueue::uniqueLabel("co.sorven.CaptureSession")),
      queue_(queueLabel_),
      visionManager_(std::move(visionManager)) {}

VideoDeviceCaptureSession::~VideoDeviceCaptureSession() {
    // Cancelled first so that tasks and camera callbacks still waiting do not reach a session
    // being torn down. The source is then closed on the queue that owns it, before the queue
    // stops.
    safety_.cancel();
    queue_.sync([this] { source_.reset(); });
    queue_.stop(ThreadQueue::Pending::drop);
}

AnyPublisher<std::optional<SampleBuffer>> VideoDeviceCaptureSession::output() const {
    return videoOutput_.publisher().map([](const std::optional<VideoOutput>& output) -> std::optional<SampleBuffer> {
        if (!output) return std::nullopt;
        return output->sampleBuffer;
    });
}

void VideoDeviceCaptureSession::start() {
    if (running_.load()) return;
    // The test above is just a shortcut: two quick calls can both post, and the second
    // startRunning then finds the session running and returns.
    queue_.post(safety_.wrap([this] { startRunning(); }));
}

void VideoDeviceCaptureSession::stop() {
    if (!running_.load()) return;
    queue_.post(safety_.wrap([this] { stopRunning(); }));
}

void VideoDeviceCaptureSession::startRunning() {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (running_.load()) return;
    // Set even when no camera is attached; a later switchVideoInput sees it and opens the camera.
    running_ = true;
    visionManager_->prepare();
    openCamera();
}

void VideoDeviceCaptureSession::stopRunning() {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (!running_.load()) return;
    source_.reset();
    sourceConnection_ = 0;
    running_ = false;
}

void VideoDeviceCaptureSession::switchVideoInput(const CaptureDeviceInput& input) {
    std::optional<CaptureDeviceInput> published;
    bool changed = false;
    {
        MutexLock lock(configuration_);
        // The same camera again (plugged in anew) keeps its connection; a
        // running session whose stream ended opens it again below.
        if (!attached_ || !(attached_->device() == input.device())) {
            changed = true;
            attached_.reset();
            connection_ = 0;
            std::string error;
            if (CaptureDeviceInput::canAttach(input.device(), fakeCameras_, &error)) {
                attached_ = input;
                // Numbers are not reused: camera A, then B, then A again get 1, 2 and 3, so a late
                // picture from 1 is dropped.
                connection_ = ++lastConnection_;
            } else {
                Log::error("Error can't add video device input: " + input.description());
                Log::debug(error);
            }
            published = attached_;
        }
    }
    // Published outside the lock: a subscriber may switch again.
    if (changed) videoDeviceInput_.set(published);
    // Posted for an unchanged camera too. If its stream ended, `source_` is empty and openCamera
    // opens it again; otherwise the numbers match and nothing happens.
    queue_.post(safety_.wrap([this] {
        if (running_.load()) openCamera();
    }));
}

void VideoDeviceCaptureSession::openCamera() {
    SORVEN_DCHECK_RUN_ON(queue_);
    std::optional<CaptureDevice> device;
    std::uint64_t connection;
    {
        MutexLock lock(configuration_);
        connection = connection_.load();
        if (attached_) device = attached_->device();
    }
    if (source_ && sourceConnection_ == connection) return;
    // The old stream is closed before the new one opens, as both may be the same device.
    source_.reset();
    sourceConnection_ = 0;
    if (!device) return;
    std::string error;
    source_ = CameraPictureSource::open(
        *device, fakeCameras_, queue_, safety_.bind([this, connection](PixelBuffer picture, Instant captured) {
            deliver(std::move(picture), captured, connection);
        }),
        safety_.bind([this, id = device->uniqueID, connection](const std::string& reason) {
            Log::warning("Camera " + id + " stopped: " + reason);
            // A late end report from a replaced source must not close its successor.
            if (sourceConnection_ == connection) {
                source_.reset();
                sourceConnection_ = 0;
            }
        }),
        &error);
    if (!source_) {
        Log::error("Camera " + device->uniqueID + " cannot stream: " + error);
        return;
    }
    // Set on success alone, so the next switch or start after a failure tries again.
    sourceConnection_ = connection;
}

void VideoDeviceCaptureSession::deliver(PixelBuffer picture, Instant captured, std::uint64_t connection) {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (connection == 0 || connection != connection_.load()) return;
    auto sample = SampleBuffer::wrap(
        std::move(picture), {MediaTime::invalidTime(), MediaTime::fromInstant(captured), MediaTime::invalidTime()});
    if (!sample) return;
    visionManager_->analyzeNow(*sample->imageBuffer());
    std::optional<CaptureDevice> device;
    {
        MutexLock lock(configuration_);
        if (attached_) device = attached_->device();
    }
    videoOutput_.set(VideoOutput{std::move(device), std::move(*sample)});
}

}  // namespace sorven
