// The published stream of our RTMP client, bound to one connection: program
// pictures and sound are appended from any thread (the GPU completion
// thread, the audio capture queues) and encoded and sent on the
// connection's queue. An append never waits: buffers wait in a bounded
// queue, and when the encoder falls behind the oldest waiting picture (or,
// far less likely, sound buffer) makes room. Appends while not published
// are dropped.
//
// Times are the buffers' own presentation times, counted from the first
// buffer of the publication; a buffer without a valid time takes the host
// clock's at its append. Each track stays monotonic.
//
// Where the program has nothing to send, stand-ins (the pause picture,
// silence) keep the publication going; they are appended apart, so the
// stream can tell how long the program itself has been silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "kit/live/broadcast/RtmpVideoSettings.h"
#include "kit/media/FormatDescription.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/Clock.h"
#include "kit/platform/Mutex.h"

struct AVFormatContext;

namespace sorven {

class RtmpConnection;
class RtmpVideoEncoder;
class RtmpAudioEncoder;

class RtmpStream {
public:
    static constexpr std::size_t maxPendingVideo = 8;
    static constexpr std::size_t maxPendingAudio = 128;

    struct Statistics {
        std::uint64_t videoAppended = 0;
        std::uint64_t audioAppended = 0;
        // Appended while not published, or pushed out of a full queue.
        std::uint64_t videoDropped = 0;
        std::uint64_t audioDropped = 0;
        // Encoded pictures and sound buffers handed to the connection.
        std::uint64_t videoEncoded = 0;
        std::uint64_t audioEncoded = 0;
    };

    // `clock` times the program's appends (the stand-ins' clock); it
    // outlives the stream.
    RtmpStream(RtmpConnection& connection, const Clock& clock);
    ~RtmpStream();
    RtmpStream(const RtmpStream&) = delete;
    RtmpStream& operator=(const RtmpStream&) = delete;

    // Taken at the next connect.
    void setVideoSettings(RtmpVideoSettings settings);
    RtmpVideoSettings videoSettings() const;

    // Any thread; returns at once.
    void append(const SampleBuffer& buffer, MediaType type);
    // A stand-in for what the program did not send; the same, but it does
    // not count as the program's.
    void appendStandIn(const SampleBuffer& buffer, MediaType type);
    // When the program last appended a buffer of `type` (the stream's
    // clock), published or not, since the publication began; nothing when
    // it has not yet.
    std::optional<Instant> lastProgramAppend(MediaType type) const;

    Statistics statistics() const;

private:
    friend class RtmpConnection;
    struct Pending {
        SampleBuffer buffer;
        MediaType type;
        std::int64_t nanoseconds;
    };

    // Queues `buffer` unless the stream is not published.
    void enqueue(const SampleBuffer& buffer, MediaType type);
    // On the connection's queue:
    bool openTracks(AVFormatContext& output, std::string& error);
    void startAccepting();
    void stopAccepting();
    void drain();
    // Sends what waits and flushes the encoders; negative on failure.
    int finish();
    void closeTracks();
    int send(const Pending& item);

    RtmpConnection& connection_;
    const Clock& clock_;

    mutable Mutex mutex_;
    RtmpVideoSettings settings_ SORVEN_GUARDED_BY(mutex_);
    std::deque<Pending> pending_ SORVEN_GUARDED_BY(mutex_);
    std::size_t pendingVideo_ SORVEN_GUARDED_BY(mutex_) = 0;
    std::size_t pendingAudio_ SORVEN_GUARDED_BY(mutex_) = 0;
    bool drainPosted_ SORVEN_GUARDED_BY(mutex_) = false;
    bool accepting_ SORVEN_GUARDED_BY(mutex_) = false;
    Statistics statistics_ SORVEN_GUARDED_BY(mutex_);
    std::optional<Instant> lastProgramVideo_ SORVEN_GUARDED_BY(mutex_);
    std::optional<Instant> lastProgramAudio_ SORVEN_GUARDED_BY(mutex_);

    // Queue-owned.
    std::unique_ptr<RtmpVideoEncoder> video_;
    std::unique_ptr<RtmpAudioEncoder> audio_;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    std::optional<std::int64_t> origin_;
    std::optional<std::int64_t> lastVideoMilliseconds_;
    std::int64_t leadMilliseconds_ = 0;
};

}  // namespace sorven
