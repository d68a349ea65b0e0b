#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kit/live/audio/AudioOutputUnit.h"
#include "kit/live/capture/PipeWireAudioNodes.h"

namespace sorven {

namespace {

class PipeWireOutputUnit final : public AudioOutputUnit {
public:
    PipeWireOutputUnit(HALBuffer& buffer) : buffer_(buffer) {}

    ~PipeWireOutputUnit() override {
        if (!loop_) return;
        pw_thread_loop_stop(loop_);
        if (stream_) {
            spa_hook_remove(&listener_);
            pw_stream_destroy(stream_);
        }
        if (core_) pw_core_disconnect(core_);
        if (context_) pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
    }

    bool start(const std::string& sinkName, std::string& error) {
        initializePipeWire();
        loop_ = pw_thread_loop_new("co.sorven.AudioServerRouter.output", nullptr);
        // The process callback is real-time: PipeWire's real-time client
        // configuration schedules its thread so (through RTKit on a
        // desktop); a late cycle would be a gap in the virtual microphone.
        if (!loop_ ||
            !(context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                                        pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0))) {
            error = "could not make a PipeWire loop";
            return false;
        }
        if (pw_thread_loop_start(loop_) < 0) {
            error = "could not start the PipeWire loop";
            return false;
        }
        pw_thread_loop_lock(loop_);
        const bool connected = connect(sinkName, error);
        pw_thread_loop_unlock(loop_);
        return connected;
    }

    std::uint64_t framesPlayed() const override { return framesPlayed_.load(std::memory_order_relaxed); }

private:
    bool connect(const std::string& sinkName, std::string& error) {
        core_ = pw_context_connect(context_, nullptr, 0);
        if (!core_) {
            error = "could not connect to PipeWire";
            return false;
        }
        // A small quantum: the buffer holds 2,024 frames at most, and every
        // pull needs its whole request buffered.
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Communication",
            PW_KEY_TARGET_OBJECT, sinkName.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", PW_KEY_NODE_LATENCY,
            "512/44100", PW_KEY_NODE_NAME, "sorven-microphone-output", nullptr);
        stream_ = pw_stream_new(core_, "sorven-microphone-output", props);
        if (!stream_) {
            error = "could not make the playback stream";
            return false;
        }
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.process = &PipeWireOutputUnit::onProcess;
            return e;
        }();
        pw_stream_add_listener(stream_, &listener_, &events, this);
        std::uint8_t pod[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod, sizeof pod);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = static_cast<std::uint32_t>(HALBuffer::outputSampleRate);
        info.channels = 1;
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                        PW_STREAM_FLAG_RT_PROCESS);
        if (const int result = pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
            result < 0) {
            error = std::string("could not connect the playback stream: ") + std::strerror(-result);
            return false;
        }
        return true;
    }

    // Real-time: one pull into the stream's own buffer.
    static void onProcess(void* data) {
        auto& self = *static_cast<PipeWireOutputUnit*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self.stream_);
        if (!buffer) return;
        spa_data& d = buffer->buffer->datas[0];
        if (d.data && d.chunk) {
            std::uint32_t frames = d.maxsize / sizeof(float);
            if (buffer->requested > 0) frames = std::min<std::uint64_t>(frames, buffer->requested);
            frames = std::min(frames, maxQuantum);
            AudioOutputBuffer destination{d.data, d.maxsize, 0};
            self.buffer_.pull(frames, {&destination, 1});
            d.chunk->offset = 0;
            d.chunk->stride = sizeof(float);
            d.chunk->size = destination.size;
            self.framesPlayed_.fetch_add(destination.size / sizeof(float), std::memory_order_relaxed);
        }
        pw_stream_queue_buffer(self.stream_, buffer);
    }

    HALBuffer& buffer_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    std::atomic<std::uint64_t> framesPlayed_{0};
};

}  // namespace

std::unique_ptr<AudioOutputUnit> AudioOutputUnit::pipeWire(const std::string& sinkName, HALBuffer& buffer,
                                                           std::string& error) {
    auto unit = std::make_unique<PipeWireOutputUnit>(buffer);
    if (!unit->start(sinkName, error)) return nullptr;
    return unit;
}

}  // namespace sorven
