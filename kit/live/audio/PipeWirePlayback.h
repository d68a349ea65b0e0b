// What the audio path's playback streams share: a PipeWire thread loop
// whose context uses the real-time client configuration (a late cycle is a
// gap in the sound, so PipeWire schedules the process callbacks' thread as
// real-time, through RTKit on a desktop), and a 32-bit float playback
// stream on it whose process callback runs on that thread.
//
// Threads: the loop is made, stopped and destroyed from any thread but its
// own; `connectFloatPlayback` runs with the loop locked.
#pragma once

#include <pipewire/pipewire.h>
#include <spa/param/audio/raw.h>

#include <string>

namespace sorven {

class PipeWireRealtimeLoop {
public:
    PipeWireRealtimeLoop() = default;
    // Stops the loop first; what was made on it must be gone by then.
    ~PipeWireRealtimeLoop();
    PipeWireRealtimeLoop(const PipeWireRealtimeLoop&) = delete;
    PipeWireRealtimeLoop& operator=(const PipeWireRealtimeLoop&) = delete;

    // Makes and starts the loop on a thread named `name`; false with the
    // reason in `error`.
    bool start(const char* name, std::string& error);
    // Stops the loop's thread, so nothing runs on it any more.
    void stop();

    pw_context* context() const { return context_; }
    void lock() { pw_thread_loop_lock(loop_); }
    void unlock() { pw_thread_loop_unlock(loop_); }

private:
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
};

// A playback stream of 32-bit float samples in `format` (rate, channels and
// positions set), connected to whatever `props` target, or to the default
// output; `events` (with the process callback) get `data`. Nothing, with
// the reason in `error`, when it cannot be made; a stream made but not
// connected is destroyed.
pw_stream* connectFloatPlayback(pw_core* core, const char* name, pw_properties* props, spa_audio_info_raw format,
                                const pw_stream_events& events, void* data, spa_hook& listener, std::string& error);

}  // namespace sorven
