/*
 * Brings up the loop, its context and its thread in that order, and connects float streams on it.
 * A failed `start` leaves what it made in the members for the destructor, while a failed
 * `connectFloatPlayback` cleans up after itself.
 */
#include "kit/live/audio/PipeWirePlayback.h"

#include <spa/param/audio/format-utils.h>

#include <cstdint>
#include <cstring>

#include "kit/live/capture/PipeWireAudioNodes.h"

namespace sorven {

// The context runs on the loop, so it is destroyed after the thread has stopped and before the
// loop. An earlier `stop` does no harm.
PipeWireRealtimeLoop::~PipeWireRealtimeLoop() {
    stop();
    if (context_) pw_context_destroy(context_);
    if (loop_) pw_thread_loop_destroy(loop_);
}

bool PipeWireRealtimeLoop::start(const char* name, std::string& error) {
    initializePipeWire();
    loop_ = pw_thread_loop_new(name, nullptr);
    if (!loop_ || !(context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                                              pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0))) {
        error = "could not make a PipeWire loop";
        return false;
    }
    if (pw_thread_loop_start(loop_) < 0) {
        error = "could not start the PipeWire loop";
        return false;
    }
    return true;
}

void PipeWireRealtimeLoop::stop() {
    if (loop_) pw_thread_loop_stop(loop_);
}

pw_stream* connectFloatPlayback(pw_core* core, const char* name, pw_properties* props, spa_audio_info_raw format,
                                const pw_stream_events& events, void* data, spa_hook& listener, std::string& error) {
    // The stream takes ownership of `props`, so the caller must not free or reuse them, even after
    // a failure.
    pw_stream* stream = pw_stream_new(core, name, props);
    if (!stream) {
        error = "could not make the playback stream";
        return nullptr;
    }
    // Added before the connect, so that no state change is missed.
    pw_stream_add_listener(stream, &listener, &events, data);
    // Stack space is enough, since the connect copies the parameters.
    std::uint8_t pod[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(pod, sizeof pod);
    format.format = SPA_AUDIO_FORMAT_F32;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS);
    if (const int result = pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1); result < 0) {
        error = std::string("could not connect the playback stream: ") + std::strerror(-result);
        // Removed first, so the caller hears nothing from a stream it never receives.
        spa_hook_remove(&listener);
        pw_stream_destroy(stream);
        return nullptr;
    }
    return stream;
}

}  // namespace sorven
