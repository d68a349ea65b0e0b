/*
 * Plays the microphone samples of a `HALBuffer` into the sink of a given name, as 44.1 kHz mono
 * float. `pipeWire` makes the unit and starts it: the loop comes up first, then the core and the
 * stream are connected under its lock. From then on the graph drives the work, and each process
 * callback runs one `AudioOutputCycle` into the stream's buffer. Losing the daemon or the sink
 * clears `connected_`, and nothing sets it again, so a unit that lost its sink stays disconnected.
 */
#include <atomic>

#include "kit/live/audio/AudioOutputCycle.h"
#include "kit/live/audio/AudioOutputUnit.h"
#include "kit/live/audio/PipeWirePlayback.h"

namespace sorven {

namespace {

class PipeWireOutputUnit final : public AudioOutputUnit {
public:
    PipeWireOutputUnit(HALBuffer& buffer) : cycle_(buffer) {}

    // Stopping the loop first means that no core or state event can arrive, so the rest needs no
    // lock. The stream goes before the core it was made on. The null checks let this also clean up
    // a unit whose `start` failed halfway.
    ~PipeWireOutputUnit() override {
        loop_.stop();
        if (stream_) {
            spa_hook_remove(&listener_);
            pw_stream_destroy(stream_);
        }
        if (core_) {
            spa_hook_remove(&coreListener_);
            pw_core_disconnect(core_);
        }
    }

    bool start(const std::string& sinkName, std::string& error) {
        if (!loop_.start("co.sorven.AudioServerRouter.output", error)) return false;
        loop_.lock();
        const bool connected = connect(sinkName, error);
        loop_.unlock();
        return connected;
    }

    std::uint64_t framesPlayed() const override { return cycle_.framesPlayed(); }
    bool isConnected() const override { return connected_.load(); }

private:
    bool connect(const std::string& sinkName, std::string& error) {
        core_ = pw_context_connect(loop_.context(), nullptr, 0);
        if (!core_) {
            error = "could not connect to PipeWire";
            return false;
        }
        // On the loop's thread, never the real-time one: a flag the router
        // reads when the device list changes.
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.error = [](void* data, std::uint32_t id, int, int result, const char*) {
                if (id == PW_ID_CORE && result == -EPIPE) static_cast<PipeWireOutputUnit*>(data)->connected_ = false;
            };
            return e;
        }();
        pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
        // A small quantum: the buffer holds 2,024 frames at most, and every
        // pull needs its whole request buffered.
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Communication",
            PW_KEY_TARGET_OBJECT, sinkName.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", PW_KEY_NODE_LATENCY,
            "512/44100", PW_KEY_NODE_NAME, "sorven-microphone-output", nullptr);
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.process = &PipeWireOutputUnit::onProcess;
            // The sink went (its host ended): the session manager unlinks a
            // stream that may not move, and it is left unconnected.
            e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) {
                if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
                    static_cast<PipeWireOutputUnit*>(data)->connected_ = false;
            };
            return e;
        }();
        spa_audio_info_raw format{};
        // The stream takes the rate and the single channel that `HALBuffer` delivers; PipeWire
        // converts to whatever the sink runs at.
        format.rate = static_cast<std::uint32_t>(HALBuffer::outputSampleRate);
        format.channels = 1;
        format.position[0] = SPA_AUDIO_CHANNEL_MONO;
        stream_ =
            connectFloatPlayback(core_, "sorven-microphone-output", props, format, events, this, listener_, error);
        return stream_ != nullptr;
    }

    // Real-time: the graph's cycle is the output's cycle, into the stream's
    // own buffer.
    static void onProcess(void* data) {
        auto& self = *static_cast<PipeWireOutputUnit*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self.stream_);
        if (!buffer) return;
        spa_data& d = buffer->buffer->datas[0];
        if (d.data && d.chunk) {
            // The cycle reports the bytes it wrote, and that number becomes the chunk's size, so
            // the graph plays no more than was filled.
            const std::uint32_t bytes = self.cycle_.run(d.data, d.maxsize, buffer->requested);
            d.chunk->offset = 0;
            d.chunk->stride = sizeof(float);
            d.chunk->size = bytes;
        }
        // Queued even when it could not be filled, as a buffer kept back would be lost to the
        // stream.
        pw_stream_queue_buffer(self.stream_, buffer);
    }

    AudioOutputCycle cycle_;
    PipeWireRealtimeLoop loop_;
    pw_core* core_ = nullptr;
    spa_hook coreListener_{};
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    // Starts out true instead of being set after the connect, so a loss reported while `start` is
    // finishing is not overwritten.
    std::atomic<bool> connected_{true};
};

}  // namespace

std::unique_ptr<AudioOutputUnit> AudioOutputUnit::pipeWire(const std::string& sinkName, HALBuffer& buffer,
                                                           std::string& error) {
    auto unit = std::make_unique<PipeWireOutputUnit>(buffer);
    // Returning here destroys the unit, whose destructor undoes whatever `start` got done; the
    // reason stays in `error`.
    if (!unit->start(sinkName, error)) return nullptr;
    return unit;
}

}  // namespace sorven
