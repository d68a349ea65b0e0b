// The base of the video encoders: owns the compression session, its
// settings, its queues, the frame counter and the stream of encoded blocks.
// The HEVC and H.264 encoders choose the codec and turn each finished frame
// into one Annex-B block: four-byte start codes, the parameter sets in front
// of every key frame, the frame's units exactly as encoded.
//
// The session's output is already Annex-B (FFmpeg's packet), and a frame
// that is not a key frame is published as that very buffer; only a key frame
// is copied, behind its parameter sets.
//
// Queues: every session operation runs on the compression queue, a thread
// queue of its own ("co.sorven.VTEncoder.<UUID>": the FFmpeg context is
// bound to that thread); finished frames are converted and published on the
// post-processing queue ("co.sorven.VTEncoder.post.<UUID>"), where
// `elementaryStream` subscribers are called. Callers call `encode` and the
// setters from one thread at a time, never from the compression queue.
// `encode` and every setter post onto the compression queue and return at
// once, so no caller waits for a frame or a session: a new size or key-frame
// interval (written, or a picture of another size) queues the replacement of
// the session ahead of the frames that follow it. Waiting is kept where it is
// the clearest form: making the first session (construction and
// `createCompressionSession`), `invalidate` (whose caller expects the frames
// before it finished when it returns), destruction, and the `currentFrame`
// and `hasCompressionSession` queries. An encoder made with
// `FirstSession::onDemand` waits for nothing at construction: its first
// session opens on the compression queue when `prepareSession` asks for it
// or the first picture comes, whichever is first (opening a real-time
// software session warms the encoder up, which takes a while).
//
// Hardware: HEVCEncoder's sessions try the hardware encoder factory first
// (FFmpeg's VAAPI HEVC encoder by default) and fall back to libx265 with the
// same settings; see CompressionSession.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "kit/core/Atomic.h"
#include "kit/media/SampleBuffer.h"
#include "kit/media/codecs/CodecStatus.h"
#include "kit/media/codecs/CompressionSession.h"
#include "kit/media/codecs/EncoderProtocol.h"
#include "kit/platform/Check.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/ThreadQueue.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

class VideoEncoder : public EncoderProtocol {
public:
    // When the first session opens: during construction, or later on the
    // compression queue (`prepareSession`, or the first picture).
    enum class FirstSession { now, onDemand };

    ~VideoEncoder() override;
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Blocks arrive on the post-processing queue; no replay.
    AnyPublisher<ByteBuffer> elementaryStream() const override {
        return elementaryStreamSubject_.eraseToAnyPublisher();
    }

    Size<std::int64_t> outputSize() const override;
    // Stores the size, then queues the replacement of the session (also for
    // an equal value).
    void setOutputSize(Size<std::int64_t> size) override;
    std::int64_t averageBitRate() const override;
    // Stores the rate and hands it to a running session, which keeps going.
    void setAverageBitRate(std::int64_t bitsPerSecond) override;
    std::int64_t maxKeyFrameInterval() const override;
    // Stores the interval, then queues the replacement of the session (also
    // for an equal value).
    void setMaxKeyFrameInterval(std::int64_t frames) override;
    std::int64_t expectedFrameRate() const override;
    // Stores the rate (also the time scale of later presentation times) and
    // hands it to a running session; the frame counter goes on.
    void setExpectedFrameRate(std::int64_t framesPerSecond) override;

    // Flushes (the finished frames are still published) and ends the
    // session, and resets the frame counter.
    void invalidate() override;
    // The subclass makes the session; on VideoEncoder itself it stops the program.
    void createCompressionSession() override;
    // Submits one picture; a picture of another size first queues the
    // replacement of the session with one of its size. Frame n of a session
    // is stamped n / expectedFrameRate.
    void encode(const PixelBuffer& pixelBuffer) override;
    std::size_t framesWaiting() const override { return framesWaiting_.load(); }
    void requestKeyFrame() override { keyFrameRequested_.store(true); }
    // Follows the session: set when one opens, cleared when the hardware
    // encoder fails and software takes over.
    bool isHardwareAccelerated() const override { return hardwareAccelerated_.load(); }
    // Called on the compression queue for every frame the session finishes;
    // schedules its conversion on the post-processing queue. The subclass
    // converts; on VideoEncoder itself it stops the program.
    virtual void compressionOutputHandler(CodecStatusCode status, std::uint32_t infoFlags,
                                          std::optional<SampleBuffer> sampleBuffer);

    // Frames submitted since the session was last invalidated, counting those
    // still waiting on the compression queue (waits for them).
    std::uint64_t currentFrame();
    bool hasCompressionSession();
    // Opens the first session of an encoder made with
    // `FirstSession::onDemand` on the compression queue, unless one opened
    // already; returns at once. `prepared` (optional) runs on the compression
    // queue afterwards, also when nothing was left to open.
    void prepareSession(std::function<void()> prepared = nullptr);
    const ThreadQueue& compressionQueue() const { return compressionQueue_; }
    const DispatchQueue& postProcessingQueue() const { return postProcessingQueue_; }

protected:
    // `hardware` is asked for a hardware encoder whenever a session opens
    // one; null for software only.
    VideoEncoder(Size<std::int64_t> outputSize, std::int64_t averageBitRate, std::int64_t maxKeyFrameInterval,
                 std::int64_t expectedFrameRate, HardwareEncoderFactory hardware);

    // Ends the session and the compression queue; waits for the frame being
    // compressed. A subclass whose output handler uses its own members calls
    // this first in its destructor, so no frame reaches a half-destroyed object.
    void stopCompression();

    // Makes, configures and prepares a session from the current settings;
    // waits for the compression queue (runs inline on it).
    void createSession(std::uint32_t codecType, ProfileLevel profileLevel);
    // In a subclass's constructor instead of `createCompressionSession`:
    // the first session is made on demand (see FirstSession).
    // Queued first, so the queue sees it before anything else of this encoder.
    void deferFirstSession() {
        compressionQueue_.post([this] {
            SORVEN_DCHECK_RUN_ON(compressionQueue_);
            firstSessionDeferred_ = true;
        });
    }

    // What a subclass tells the conversion: the log texts of its parameter
    // sets, in the order they go in front of a key frame.
    struct ParameterSetMessages {
        std::span<const char* const> messages;
    };
    // Schedules `convert` on the post-processing queue.
    void schedule(CodecStatusCode status, std::uint32_t infoFlags, std::optional<SampleBuffer> sampleBuffer,
                  ParameterSetMessages parameterSets);

private:
    struct Settings {
        Size<std::int64_t> outputSize;
        std::int64_t averageBitRate;
        std::int64_t maxKeyFrameInterval;
        std::int64_t expectedFrameRate;
    };
    Settings settings() const;
    // Posts: ends the session, then makes one with `settings`.
    void replaceSession(Settings settings);
    // Completes and ends the session, resets the counter.
    void endSession() SORVEN_RUN_ON(compressionQueue_);
    // Makes the deferred first session, if it is still to be made.
    void openDeferredSession() SORVEN_RUN_ON(compressionQueue_);
    void convert(CodecStatusCode status, std::optional<SampleBuffer> sampleBuffer, ParameterSetMessages parameterSets);

    PassthroughSubject<ByteBuffer> elementaryStreamSubject_;
    mutable Mutex settingsMutex_;
    Settings settings_ SORVEN_GUARDED_BY(settingsMutex_);
    const HardwareEncoderFactory hardware_;
    ThreadQueue compressionQueue_;
    DispatchQueue postProcessingQueue_;
    std::unique_ptr<CompressionSession> compressionSession_ SORVEN_GUARDED_BY(compressionQueue_);
    std::uint64_t currentFrame_ SORVEN_GUARDED_BY(compressionQueue_) = 0;
    std::optional<Settings> replacementSettings_ SORVEN_GUARDED_BY(compressionQueue_);
    bool firstSessionDeferred_ SORVEN_GUARDED_BY(compressionQueue_) = false;
    std::atomic<std::size_t> framesWaiting_{0};
    std::atomic<bool> keyFrameRequested_{false};
    std::atomic<bool> hardwareAccelerated_{false};
    ScopedTaskSafety safety_;
};

}  // namespace sorven
