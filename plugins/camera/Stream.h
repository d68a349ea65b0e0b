// The device's one video stream: its property table, its buffer queue and
// clock, and, while a client runs it, the working half: the connection to
// the application, the decoder, the placeholder picture and the 30-a-second
// timer that fill the client's queue with stamped sample buffers. Every
// picture handed on has the stream's format, 1920x1080 '420f': one of
// another size is scaled to it (PictureScaler.h), and one that cannot be
// is replaced by the placeholder, with one logged error.
//
// Threads: the host's threads call the property table, `copyBufferQueue`,
// `start` and `stop` (start and stop are serialised by a lock; the callback
// pair is guarded by its own). The plug-in's main queue runs every timer
// tick, every decoded picture and so every `enqueueBuffer`; the receive
// queue handles received video and the statistics decision.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kit/core/FPSCounter.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/codecs/HEVCDecoder.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/Timer.h"
#include "plugins/camera/CameraObject.h"
#include "plugins/camera/PictureScaler.h"
#include "plugins/camera/interface/SorvenCameraPlugin.h"
#include "plugins/common/Ref.h"

namespace sorven {
class UnfinishedBodyBudget;
class UnixSocketNetworkConnection;
}  // namespace sorven

namespace sorven::camera {

// What a stream needs from the plug-in around it.
struct StreamEnvironment {
    // The plug-in's main queue: timer ticks, decoded pictures, enqueueing.
    Executor* mainQueue = nullptr;
    // The application's socket.
    std::string socketPath;
    // What bodies still arriving over that socket draw on (the process's
    // budget); it outlives the stream.
    std::reference_wrapper<UnfinishedBodyBudget> bodyBudget;
    // The consuming program's name, asked at every start.
    std::function<std::string()> processName;
    // Starts the application when the rules call for it; runs in `start`.
    std::function<void(const std::string& processName)> launchApplicationIfNeeded;
    // The placeholder picture, made once on the main queue on first use.
    std::function<PixelBuffer()> makePlaceholder;
};

class Stream final : public CameraObject {
public:
    static constexpr Kind objectKind = Kind::stream;
    static constexpr std::uint32_t queueCapacity = 30;
    static constexpr int width = 1920, height = 1080;
    static constexpr int framesPerSecond = 30;
    static constexpr std::int32_t timescale = 100 * framesPerSecond;
    static constexpr std::int64_t frameDuration = 100;
    static constexpr std::chrono::milliseconds timerInterval{1000 / framesPerSecond};
    static constexpr std::chrono::milliseconds maxIntervalUntilBeRightThere{1000};
    static constexpr std::chrono::milliseconds statsInterval{1000};

    explicit Stream(StreamEnvironment environment);
    ~Stream() override;
    Kind kind() const override { return objectKind; }

    void start();
    void stop();
    bool isRunning() const;

    // Entry 19: stores the callback pair and hands out the queue.
    std::int32_t copyBufferQueue(SorvenCameraQueueAlteredProc proc, void* refCon, SorvenCameraBufferQueue** outQueue);

    // One picture into the queue when the rules call for one; main queue only.
    void enqueueBuffer(bool forced);
    // A decoded picture, as the decoder delivers it; main queue only.
    void pictureDecoded(const PixelBuffer& picture);
    // One received video block, as the receive queue handles it.
    void videoReceived(const ByteBuffer& data);

    // The lazily made values; null when they could not be made.
    SorvenRef* formatDescription() const;
    SorvenRef* clock() const;
    SorvenRef* queue() const;
    std::uint64_t sequenceNumber() const { return sequenceNumber_.load(); }

private:
    plugin::PropertyTable buildProperties() const override;
    void connectionStateChanged(const std::shared_ptr<UnixSocketNetworkConnection>& connection, bool connected);
    void sendStatsIfDue();
    const PixelBuffer& placeholder();
    std::pair<SorvenCameraQueueAlteredProc, void*> callback() const;

    const StreamEnvironment environment_;
    const std::string name_;

    // Made on first use; a failed attempt is kept (never retried).
    mutable std::once_flag formatOnce_, clockOnce_, queueOnce_;
    mutable plugin::RefPtr formatDescription_, clock_, queue_;

    // Guarded by `callbackMutex_`.
    mutable Mutex callbackMutex_;
    SorvenCameraQueueAlteredProc queueAlteredProc_ SORVEN_GUARDED_BY(callbackMutex_) = nullptr;
    void* queueAlteredRefCon_ SORVEN_GUARDED_BY(callbackMutex_) = nullptr;

    // Guarded by `controlMutex_`: what start and stop change.
    mutable Mutex controlMutex_;
    bool running_ SORVEN_GUARDED_BY(controlMutex_) = false;
    std::string processName_ SORVEN_GUARDED_BY(controlMutex_);
    std::shared_ptr<UnixSocketNetworkConnection> connection_ SORVEN_GUARDED_BY(controlMutex_);
    Cancellable cancellableIsConnected_ SORVEN_GUARDED_BY(controlMutex_), cancellableMessage_
        SORVEN_GUARDED_BY(controlMutex_);
    std::shared_ptr<DispatchQueue> receiveQueue_;
    Timer timer_ SORVEN_GUARDED_BY(controlMutex_);

    FPSCounter inputFPSCounter_, outputFPSCounter_;
    std::unique_ptr<HEVCDecoder> decoder_;
    Cancellable decoderOutput_;

    // Main queue only.
    std::optional<Instant> lastReceivedDataDate_;
    std::optional<PixelBuffer> lastPixelBuffer_;
    std::optional<PixelBuffer> placeholder_;
    // Pictures in the client's queue, the last one kept and a few on their way.
    PictureScaler scaler_{width, height, queueCapacity + 8};
    std::atomic<std::uint64_t> sequenceNumber_{0};
    // Receive queue only.
    std::optional<Instant> lastSentStatsDate_;

    ScopedTaskSafety safety_;
};

}  // namespace sorven::camera
