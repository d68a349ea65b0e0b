// sorven-live's audio routing: the engine's audio router, linked to the
// broadcaster as the application links it (so a broadcast of this process
// carries the microphone when the virtual microphone is absent), with the
// microphone and the mute setting chosen on the command line. Main thread
// only.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/live/capture/CaptureDevice.h"
#include "kit/platform/Cancellable.h"

namespace sorven {
class AudioServerRouter;
class PipeWireAudioNodes;
}  // namespace sorven

namespace sorven::live_tool {

struct AudioRoutingOptions {
    // --microphone ID: a PipeWire source node's name, stored as the chosen
    // microphone as the audio controls store it.
    std::optional<std::string> microphone;
    // --mute: the mute setting on (stored).
    bool mute = false;

    bool requested() const { return microphone.has_value() || mute; }
    // Takes args[i] (and the value after it) when it is one of the above;
    // `i` then points at the last argument taken.
    bool take(const std::vector<std::string>& args, std::size_t& i);
};

class AudioRouting {
public:
    // Stores the options as the audio controls store them, before the
    // router that reads them is made; false (logged) when the microphone is
    // not an audio source of `nodes`.
    bool store(const AudioRoutingOptions& options, PipeWireAudioNodes& nodes);
    // Switches `router` to the stored microphone and follows it; the router
    // must outlive this. Prints one JSON line:
    // {"audio":{"hal","microphone","muted","microphoneRunning"}}.
    void start(AudioServerRouter& router);
    bool isRunning() const { return running_; }
    // Runs the main loop until SIGINT or SIGTERM, with a line a second:
    // {"audio":{"samples","levels","averagePowerLevel"}}.
    void runUntilInterrupted();
    // The closing line: {"ok":true,"audio":{…,"samples","levels"}}.
    void finish();

private:
    std::optional<CaptureDevice> microphone_;
    AudioServerRouter* router_ = nullptr;
    bool running_ = false;
    std::atomic<std::uint64_t> samples_{0};
    std::atomic<std::uint64_t> levels_{0};
    CancellableSet cancellables_;
};

}  // namespace sorven::live_tool
