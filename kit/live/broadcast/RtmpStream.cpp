/*
 * Carries sample buffers from the appending threads through the encoders to the connection. Both
 * append methods meet in enqueue(), which puts pictures and sound into one deque under the mutex
 * and posts drain() to the connection's queue; there send() turns times into milliseconds and
 * encodes, with sinks that call the connection's write(). The mutex covers settings, waiting
 * buffers and counters, while encoders, track indexes and time state belong to the queue and take
 * no lock. openTracks() has to succeed before buffers can be encoded, and closeTracks() discards
 * what still waits.
 */
#include "kit/live/broadcast/RtmpStream.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "kit/core/Log.h"
#include "kit/live/broadcast/RtmpAudioEncoder.h"
#include "kit/live/broadcast/RtmpConnection.h"
#include "kit/live/broadcast/RtmpVideoEncoder.h"
#include "kit/platform/Clock.h"
#include "kit/platform/Mutex.h"

namespace sorven {

RtmpStream::RtmpStream(RtmpConnection& connection, const Clock& clock) : connection_(connection), clock_(clock) {
    connection_.bind(this);
}

RtmpStream::~RtmpStream() {
    // The connection's queue may be running a task of ours.
    if (connection_.queue_.isStopped()) {
        connection_.bind(nullptr);
        return;
    }
    connection_.queue_.sync([this] {
        connection_.teardown();
        connection_.bind(nullptr);
    });
}

void RtmpStream::setVideoSettings(RtmpVideoSettings settings) {
    MutexLock lock(mutex_);
    settings_ = std::move(settings);
}

RtmpVideoSettings RtmpStream::videoSettings() const {
    MutexLock lock(mutex_);
    return settings_;
}

RtmpStream::Statistics RtmpStream::statistics() const {
    MutexLock lock(mutex_);
    return statistics_;
}

void RtmpStream::append(const SampleBuffer& buffer, MediaType type) {
    const Instant now = clock_.now();
    {
        MutexLock lock(mutex_);
        (type == MediaType::video ? lastProgramVideo_ : lastProgramAudio_) = now;
    }
    enqueue(buffer, type);
}

void RtmpStream::appendStandIn(const SampleBuffer& buffer, MediaType type) { enqueue(buffer, type); }

std::optional<Instant> RtmpStream::lastProgramAppend(MediaType type) const {
    MutexLock lock(mutex_);
    return type == MediaType::video ? lastProgramVideo_ : lastProgramAudio_;
}

void RtmpStream::enqueue(const SampleBuffer& buffer, MediaType type) {
    const MediaTime time = buffer.presentationTimeStamp();
    const std::int64_t nanoseconds = time.isNumeric() ? time.toDuration().count() : HostClock::nanoseconds();
    bool post = false;
    {
        MutexLock lock(mutex_);
        const bool video = type == MediaType::video;
        (video ? statistics_.videoAppended : statistics_.audioAppended) += 1;
        // Counted as appended above even when refused, so the dropped count is a part of the
        // appended count, not an addition to it.
        if (!accepting_) {
            (video ? statistics_.videoDropped : statistics_.audioDropped) += 1;
            return;
        }
        // Make room by dropping the oldest waiting buffer of the same kind.
        if ((video ? pendingVideo_ : pendingAudio_) >= (video ? maxPendingVideo : maxPendingAudio)) {
            // Both kinds share the deque in arrival order, so the oldest of one kind may sit
            // behind others. With 8 pictures waiting, a ninth erases the first picture found and
            // leaves the sound untouched.
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                if (it->type != type) continue;
                pending_.erase(it);
                (video ? pendingVideo_ : pendingAudio_) -= 1;
                (video ? statistics_.videoDropped : statistics_.audioDropped) += 1;
                break;
            }
        }
        pending_.push_back({buffer, type, nanoseconds});
        (video ? pendingVideo_ : pendingAudio_) += 1;
        // One posted drain serves all buffers that arrive before it finishes. drain() clears the
        // flag under the same lock that shows it an empty queue, so no buffer can slip in between
        // and be left without a drain.
        post = !drainPosted_;
        drainPosted_ = true;
    }
    if (post) connection_.post([this] { drain(); });
}

void RtmpStream::startAccepting() {
    MutexLock lock(mutex_);
    accepting_ = true;
    lastProgramVideo_.reset();
    lastProgramAudio_.reset();
}

void RtmpStream::stopAccepting() {
    MutexLock lock(mutex_);
    // Refuses new buffers only; those already waiting stay for drain() or finish().
    accepting_ = false;
}

bool RtmpStream::openTracks(AVFormatContext& output, std::string& error) {
    // Buffers left from an earlier publication are discarded and counted as dropped here, before
    // the new encoders exist.
    closeTracks();
    const RtmpVideoSettings settings = videoSettings();
    video_ = RtmpVideoEncoder::make(settings, error);
    if (!video_) return false;
    audio_ = RtmpAudioEncoder::make(error);
    // send() and finish() test both encoders, so a video encoder left alone by this return sends
    // nothing.
    if (!audio_) return false;
    AVStream* videoStream = avformat_new_stream(&output, nullptr);
    AVStream* audioStream = avformat_new_stream(&output, nullptr);
    if (!videoStream || !audioStream ||
        avcodec_parameters_from_context(videoStream->codecpar, &video_->context()) < 0 ||
        avcodec_parameters_from_context(audioStream->codecpar, &audio_->context()) < 0) {
        error = "could not describe the stream's tracks";
        return false;
    }
    // A muxer may change a stream's time base when it writes the header, so the sinks pass the
    // encoder's own time base along with each packet.
    videoStream->time_base = RtmpVideoEncoder::timeBase;
    audioStream->time_base = audio_->context().time_base;
    videoIndex_ = videoStream->index;
    audioIndex_ = audioStream->index;
    origin_.reset();
    lastVideoMilliseconds_.reset();
    // AAC's first packet starts before its first sample by the encoder's
    // priming; both tracks start that much later so no time is negative
    // (FLV cannot carry one), and they stay in step.
    const auto& audio = audio_->context();
    // Rounded up to a whole millisecond: 1024 samples of padding at 48000 Hz last 21.33 ms and
    // give 22. Rounding down to 21 would leave the first packet slightly below zero.
    leadMilliseconds_ =
        (static_cast<std::int64_t>(audio.initial_padding) * 1000 + audio.sample_rate - 1) / audio.sample_rate;
    return true;
}

void RtmpStream::closeTracks() {
    video_.reset();
    audio_.reset();
    videoIndex_ = audioIndex_ = -1;
    MutexLock lock(mutex_);
    statistics_.videoDropped += pendingVideo_;
    statistics_.audioDropped += pendingAudio_;
    pending_.clear();
    pendingVideo_ = pendingAudio_ = 0;
}

void RtmpStream::drain() {
    for (;;) {
        std::optional<Pending> item;
        {
            // Held only while one buffer is taken out, so appending threads do not wait for
            // encoding or network writes.
            MutexLock lock(mutex_);
            if (pending_.empty()) {
                drainPosted_ = false;
                return;
            }
            item.emplace(std::move(pending_.front()));
            pending_.pop_front();
            (item->type == MediaType::video ? pendingVideo_ : pendingAudio_) -= 1;
        }
        // A failure while still connected costs just this buffer and the loop goes on. Once the
        // connection is gone, closing the tracks empties the queue, and the next pass ends the
        // drain.
        if (send(*item) < 0 && !connection_.connected()) closeTracks();
    }
}

int RtmpStream::send(const Pending& item) {
    if (!video_ || !audio_) return AVERROR(ENOTCONN);
    // Whichever track comes first sets the origin for both, which keeps their offset to each
    // other.
    if (!origin_) origin_ = item.nanoseconds;
    // With an origin of 5,000,000,000 ns and a lead of 22, a buffer at 5,040,700,000 ns gets 40 +
    // 22 = 62 ms. A buffer older than the origin is held at the lead.
    std::int64_t milliseconds =
        std::max<std::int64_t>(0, (item.nanoseconds - *origin_) / 1'000'000) + leadMilliseconds_;
    const bool isVideo = item.type == MediaType::video;
    const int index = isVideo ? videoIndex_ : audioIndex_;
    const AVRational timeBase = isVideo ? RtmpVideoEncoder::timeBase : audio_->context().time_base;
    auto sink = [this, index, timeBase](AVPacket& packet) { return connection_.write(packet, index, timeBase); };
    int status = 0;
    if (isVideo) {
        if (!item.buffer.imageBuffer()) return 0;
        // The encoder needs rising picture times, and two pictures can fall into the same
        // millisecond: after 62, another 62 becomes 63.
        if (lastVideoMilliseconds_ && milliseconds <= *lastVideoMilliseconds_)
            milliseconds = *lastVideoMilliseconds_ + 1;
        lastVideoMilliseconds_ = milliseconds;
        status = video_->encode(*item.buffer.imageBuffer(), milliseconds, sink);
    } else {
        status = audio_->encode(item.buffer, milliseconds, sink);
    }
    if (status < 0) {
        // The connection reported its own write failures; what is left is
        // the encoder's.
        if (connection_.connected()) Log::error("RTMP stream could not encode a buffer", true);
        return status;
    }
    MutexLock lock(mutex_);
    (isVideo ? statistics_.videoEncoded : statistics_.audioEncoded) += 1;
    return 0;
}

int RtmpStream::finish() {
    // Waiting buffers must reach the encoders before the flush, since a flushed encoder takes no
    // more frames. The drain may also close the tracks, hence the test after it.
    drain();
    if (!video_ || !audio_) return AVERROR(ENOTCONN);
    auto videoSink = [this, index = videoIndex_](AVPacket& packet) {
        return connection_.write(packet, index, RtmpVideoEncoder::timeBase);
    };
    if (const int status = video_->flush(videoSink); status < 0) return status;
    if (!audio_) return AVERROR(ENOTCONN);
    const AVRational audioBase = audio_->context().time_base;
    auto audioSink = [this, index = audioIndex_, audioBase](AVPacket& packet) {
        return connection_.write(packet, index, audioBase);
    };
    return audio_->flush(audioSink);
}

}  // namespace sorven
