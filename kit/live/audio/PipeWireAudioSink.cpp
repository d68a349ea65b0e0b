/*
 * Sound travels from `enqueue` on the player's worker to `Stream::onProcess` on PipeWire's
 * real-time thread, with the stream's ring as the one place where the samples cross. `enqueue`
 * checks the block's format, makes or replaces the stream when needed, wakes it and pushes the
 * samples with their play time. Calls into PipeWire from the worker hold the lock of the loop
 * thread. When the daemon goes away, a core error marks the shared connection as broken; the next
 * block then finds its stream unfit and builds a new one on a new connection.
 */
#include "kit/live/audio/PipeWireAudioSink.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "kit/core/Log.h"
#include "kit/live/audio/PipeWirePlayback.h"
#include "kit/live/audio/TimedSampleRing.h"
#include "kit/media/AudioStreamDescription.h"
#include "kit/platform/Mutex.h"

namespace sorven {

// One PipeWire connection for every sink of the process, on its own loop
// thread; made again once the daemon went away.
class PipeWireAudioSink::Connection {
public:
    // The static pointer is weak, so the connection lives as long as some stream holds it and is
    // made anew for the next stream after that. The mutex stays held during the connect, so two
    // sinks starting together end up with one connection. A broken connection is left to the
    // streams that still hold it, while newcomers replace it.
    static std::shared_ptr<Connection> shared(std::string& error) {
        static Mutex mutex;
        static std::weak_ptr<Connection> current SORVEN_GUARDED_BY(mutex);
        MutexLock lock(mutex);
        if (auto connection = current.lock(); connection && !connection->broken_.load()) return connection;
        auto connection = std::make_shared<Connection>();
        if (!connection->connect(error)) return nullptr;
        current = connection;
        return connection;
    }

    // The loop thread stops first, so no core event can arrive while the listener and the core go
    // away, and no lock is needed. A null `core_` means the connect failed before the listener was
    // added.
    ~Connection() {
        loop_.stop();
        if (core_) {
            spa_hook_remove(&coreListener_);
            pw_core_disconnect(core_);
        }
    }

    bool isBroken() const { return broken_.load(); }
    pw_core* core() const { return core_; }
    void lock() { loop_.lock(); }
    void unlock() { loop_.unlock(); }

private:
    bool connect(std::string& error) {
        if (!loop_.start("co.sorven.PipeWireAudioSink", error)) return false;
        // The loop thread already runs by now, so the core must be made and given its listener
        // under the lock.
        lock();
        core_ = pw_context_connect(loop_.context(), nullptr, 0);
        if (core_) {
            static const pw_core_events events = [] {
                pw_core_events e{};
                e.version = PW_VERSION_CORE_EVENTS;
                e.error = [](void* data, std::uint32_t id, int, int result, const char*) {
                    // -EPIPE on the core itself means the link to the daemon is gone; errors of
                    // other objects leave the connection in use. The flag is atomic because it is
                    // set here on the loop thread and read by the workers.
                    if (id == PW_ID_CORE && result == -EPIPE) static_cast<Connection*>(data)->broken_.store(true);
                };
                return e;
            }();
            pw_core_add_listener(core_, &coreListener_, &events, this);
        }
        unlock();
        if (!core_) error = std::string("could not connect to PipeWire: ") + std::strerror(errno);
        return core_ != nullptr;
    }

    PipeWireRealtimeLoop loop_;
    pw_core* core_ = nullptr;
    spa_hook coreListener_{};
    std::atomic<bool> broken_{false};
};

// One playback stream in one format, with the ring that feeds it.
class PipeWireAudioSink::Stream {
public:
    // The ring is sized in frames, rate times `bufferLength`: 48,000 Hz for one second gives
    // 48,000 frames, whatever the channel count.
    Stream(std::shared_ptr<Connection> connection, std::uint32_t channels, double rate)
        : connection_(std::move(connection)),
          ring_(channels, rate, static_cast<std::size_t>(rate * std::chrono::duration<double>(bufferLength).count())) {}

    // `stream_` is null when the connect failed, and `connectFloatPlayback` has then cleaned up
    // already. Destroying the stream ends its process callbacks before the ring they read is
    // freed. `connection_` is released after this body, so if it was the last reference, the loop
    // is stopped with its lock no longer held.
    ~Stream() {
        if (!stream_) return;
        connection_->lock();
        spa_hook_remove(&listener_);
        pw_stream_destroy(stream_);
        connection_->unlock();
    }

    bool connect(std::string& error) {
        connection_->lock();
        const bool connected = connectLocked(error);
        connection_->unlock();
        return connected;
    }

    // A broken connection counts as a mismatch, which is how `enqueue` learns that it must make
    // the stream again.
    bool matches(std::uint32_t channels, double rate) const {
        return ring_.channels() == channels && ring_.sampleRate() == rate && !connection_->isBroken();
    }
    TimedSampleRing& ring() { return ring_; }

    // Runs for each block played, so the early return keeps the usual path away from the loop's
    // lock. `active_` starts out true because a stream connected without the inactive flag starts
    // active.
    void setActive(bool active) {
        if (active == active_) return;
        active_ = active;
        connection_->lock();
        pw_stream_set_active(stream_, active);
        connection_->unlock();
    }

private:
    bool connectLocked(std::string& error) {
        pw_properties* props =
            pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Movie",
                              PW_KEY_NODE_NAME, "sorven-movie-sound", nullptr);
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.process = &Stream::onProcess;
            return e;
        }();
        spa_audio_info_raw format{};
        format.rate = static_cast<std::uint32_t>(ring_.sampleRate());
        format.channels = ring_.channels();
        setPositions(format);
        stream_ = connectFloatPlayback(connection_->core(), "sorven-movie-sound", props, format, events, this,
                                       listener_, error);
        return stream_ != nullptr;
    }

    // The channel order of the movie decoder's default layouts.
    static void setPositions(spa_audio_info_raw& info) {
        // Row `channels - 1` holds the layout: six channels read row 5, from FL to RR. `enqueue`
        // lets through 1 to `maxChannels` channels, which keeps the index inside the table.
        static constexpr std::uint32_t layouts[maxChannels][maxChannels] = {
            {SPA_AUDIO_CHANNEL_MONO},
            {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR},
            {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR, SPA_AUDIO_CHANNEL_FC},
            {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR, SPA_AUDIO_CHANNEL_FC, SPA_AUDIO_CHANNEL_RC},
            {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR, SPA_AUDIO_CHANNEL_FC, SPA_AUDIO_CHANNEL_RL,
             SPA_AUDIO_CHANNEL_RR},
            {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR, SPA_AUDIO_CHANNEL_FC, SPA_AUDIO_CHANNEL_LFE,
             SPA_AUDIO_CHANNEL_RL, SPA_AUDIO_CHANNEL_RR},
            {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR, SPA_AUDIO_CHANNEL_FC, SPA_AUDIO_CHANNEL_LFE,
             SPA_AUDIO_CHANNEL_RC, SPA_AUDIO_CHANNEL_SL, SPA_AUDIO_CHANNEL_SR},
            {SPA_AUDIO_CHANNEL_FL, SPA_AUDIO_CHANNEL_FR, SPA_AUDIO_CHANNEL_FC, SPA_AUDIO_CHANNEL_LFE,
             SPA_AUDIO_CHANNEL_RL, SPA_AUDIO_CHANNEL_RR, SPA_AUDIO_CHANNEL_SL, SPA_AUDIO_CHANNEL_SR},
        };
        std::copy_n(layouts[info.channels - 1], info.channels, info.position);
    }

    // Real-time: one quantum from the ring into the stream's own buffer.
    static void onProcess(void* data) {
        auto& self = *static_cast<Stream*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self.stream_);
        // With no free buffer the cycle is skipped and the ring stays as it is; `render` later
        // drops what has become too late.
        if (!buffer) return;
        spa_data& d = buffer->buffer->datas[0];
        if (d.data && d.chunk) {
            const std::uint32_t stride = sizeof(float) * self.ring_.channels();
            // For stereo the stride is 8 bytes, so a buffer of 8,192 bytes has room for 1,024
            // frames; a request for 512 lowers that to 512. A request of 0 states no wish, and the
            // whole buffer is filled.
            std::uint64_t frames = d.maxsize / stride;
            if (buffer->requested > 0) frames = std::min(frames, buffer->requested);
            self.ring_.render(static_cast<float*>(d.data), frames, self.heardAt());
            d.chunk->offset = 0;
            d.chunk->stride = static_cast<std::int32_t>(stride);
            // The full size is right even when the ring ran dry, since `render` fills the rest
            // with silence.
            d.chunk->size = static_cast<std::uint32_t>(frames * stride);
        }
        // The buffer goes back even when nothing could be written, or the stream would run out of
        // buffers.
        pw_stream_queue_buffer(self.stream_, buffer);
    }

    // When the quantum being filled will be heard: the cycle's time plus the
    // delay to the device.
    Instant heardAt() const {
        pw_time time{};
        // Before the stream has timing to report, the present moment stands in for the cycle's
        // time.
        if (pw_stream_get_time_n(stream_, &time, sizeof time) != 0 || time.now == 0 || time.rate.denom == 0)
            return MonotonicTime::now();
        // The delay counts ticks of `time.rate`: 1,024 ticks of 1/48000 s make 21.3 ms, which is
        // added to the cycle's time in nanoseconds.
        const double delay = static_cast<double>(time.delay) * time.rate.num / time.rate.denom;
        return Instant(Duration(time.now)) + Duration(static_cast<Duration::rep>(delay * 1e9));
    }

    const std::shared_ptr<Connection> connection_;
    TimedSampleRing ring_;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    bool active_ = true;
};

void PipeWireAudioSink::install() {
    AudioSink::setDefaultFactory([] { return std::make_shared<PipeWireAudioSink>(); });
}

PipeWireAudioSink::PipeWireAudioSink() = default;
PipeWireAudioSink::~PipeWireAudioSink() = default;

void PipeWireAudioSink::enqueue(const SampleBuffer& block, Instant playAt) {
    const auto* description = block.formatDescription() ? block.formatDescription()->audioStreamDescription() : nullptr;
    const std::uint32_t channels = description ? description->channelsPerFrame : 0;
    // The rate test is written as a negated range so that a NaN rate is refused too. Planar sound
    // passes with one channel, where it has the same layout as interleaved sound.
    if (!description || !description->isLinearPCM() || !(description->formatFlags & AudioFormatFlags::isFloat) ||
        description->bitsPerChannel != 32 || (channels > 1 && !description->isInterleaved()) || channels == 0 ||
        channels > maxChannels || !(description->sampleRate >= 1000 && description->sampleRate <= 384000) ||
        !block.dataBuffer()) {
        Log::warning("Movie sound in a format that cannot be played", true);
        return;
    }
    const ByteBuffer bytes = block.dataBuffer()->contiguousData();
    const auto* samples = reinterpret_cast<const float*>(bytes.data());
    // Takes the lesser of the stated count and what the bytes hold: 1,024 stereo frames stated
    // over 4,096 bytes give 512. A negative count becomes 0.
    const std::size_t frames =
        std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(block.numSamples(), 0)),
                              bytes.size() / (sizeof(float) * channels));
    if (frames == 0) return;

    if (!stream_ || !stream_->matches(channels, description->sampleRate)) {
        // After a failure, blocks are dropped here until a flush, rather than trying to connect
        // again for each one.
        if (failed_) return;
        // Silence is skipped just while there is no stream; once one exists, silent blocks go
        // through like others.
        if (!stream_ && std::all_of(samples, samples + frames * channels, [](float s) { return s == 0.0f; })) return;
        // The old stream goes before the new one is made, along with whatever its ring still held.
        stream_.reset();
        std::string error;
        auto connection = Connection::shared(error);
        auto stream =
            connection ? std::make_unique<Stream>(std::move(connection), channels, description->sampleRate) : nullptr;
        if (!stream || !stream->connect(error)) {
            failed_ = true;
            Log::warning("Movie sound cannot play: " + error, true);
            return;
        }
        stream_ = std::move(stream);
    }
    stream_->setActive(true);
    stream_->ring().push(samples, frames, playAt);
}

void PipeWireAudioSink::flush() {
    // Cleared ahead of the early return, because after a failure there is no stream and the line
    // would not be reached.
    failed_ = false;
    if (!stream_) return;
    // This marks the queued samples as old; they leave the ring when the stream is active again
    // and `render` meets them.
    stream_->ring().flush();
    stream_->setActive(false);
}

}  // namespace sorven
