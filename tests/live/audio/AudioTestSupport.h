// Helpers of the audio path tests: audio sample buffers made from samples,
// a sine, a watch on the log, and a recording status the test sets.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "kit/core/Log.h"
#include "kit/live/audio/AudioRouterLinks.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/reactive/Published.h"

namespace sorven::test {

inline SampleBuffer audioSample(const AudioStreamDescription& description, const std::vector<std::uint8_t>& bytes,
                                std::int64_t frames) {
    auto format = FormatDescription::makeAudio(description);
    EXPECT_TRUE(format.ok());
    auto sample = SampleBuffer::make(BlockBuffer(ByteBuffer(bytes)), std::move(format).value(), frames,
                                     {SampleTimingInfo{MediaTime::make(1, 48000), MediaTime::zero(), {}}});
    EXPECT_TRUE(sample.ok());
    return std::move(sample).value();
}

// Interleaved 32-bit float samples.
inline SampleBuffer floatSample(const std::vector<float>& samples, double rate, std::uint32_t channels = 1) {
    std::vector<std::uint8_t> bytes(samples.size() * sizeof(float));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return audioSample(AudioStreamDescription::float32(rate, channels, true), bytes,
                       static_cast<std::int64_t>(samples.size() / channels));
}

// `frames` frames of a sine of `frequency` Hz, the same in every channel,
// continuing from frame `start`.
inline std::vector<float> sine(double frequency, double rate, std::size_t frames, std::uint32_t channels = 1,
                               std::size_t start = 0, float amplitude = 0.5f) {
    std::vector<float> samples;
    samples.reserve(frames * channels);
    for (std::size_t i = start; i < start + frames; ++i) {
        const auto value = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate));
        for (std::uint32_t c = 0; c < channels; ++c) samples.push_back(value);
    }
    return samples;
}

// Upward zero crossings per second of mono samples at `rate`.
inline double frequencyOf(const std::vector<float>& samples, double rate) {
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * rate / static_cast<double>(last - first);
}

inline int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Collects the log entries written while it lives.
class LogWatch {
public:
    LogWatch() : state_(std::make_shared<State>()) {
        // The entries are shared with the subscription: another thread may
        // still be delivering one as the watch goes away.
        subscription_ = Log::logs().sink([state = state_](const Log::Entry& entry) {
            std::lock_guard lock(state->mutex);
            state->entries.push_back(entry);
        });
    }
    int count(const std::string& prefix) const {
        std::lock_guard lock(state_->mutex);
        int n = 0;
        for (const auto& e : state_->entries) n += e.message.starts_with(prefix);
        return n;
    }
    std::vector<Log::Entry> entries() const {
        std::lock_guard lock(state_->mutex);
        return state_->entries;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<Log::Entry> entries;
    };
    std::shared_ptr<State> state_;
    Cancellable subscription_;
};

// The recorder's status as the router sees it, set by the test.
struct StandInRecording final : RecordingStatusSource {
    std::optional<RecordingStatus> recordingStatus() const override { return status.get(); }
    AnyPublisher<std::optional<RecordingStatus>> recordingStatusPublisher() const override {
        return status.publisher();
    }
    Published<std::optional<RecordingStatus>> status{std::nullopt};
};

}  // namespace sorven::test

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

extern char** environ;

namespace sorven::test {

// A program run for the length of a test, ended (SIGTERM, then reaped) when
// the object goes away.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// A stand-in microphone: a PipeWire source node `name` that gives out what is
// played into the sink node `name` + "-in" (a loopback), on a real-time
// thread as a sound card's source is. Neither node is ever suspended
// (WirePlumber 0.4.13 crashes suspending one destroyed within 5 s of going
// idle).
class LoopbackMicrophone {
public:
    explicit LoopbackMicrophone(const std::string& name)
        : name(name),
          process_({"env", "PIPEWIRE_CONFIG_NAME=client-rt.conf", "pw-loopback", "--name", name, "--capture-props",
                    "media.class=Audio/Sink node.name=" + name +
                        "-in audio.position=[MONO] session.suspend-timeout-seconds=0",
                    "--playback-props",
                    "media.class=Audio/Source node.name=" + name + " node.description=\"Test Microphone " + name +
                        "\" audio.position=[MONO] session.suspend-timeout-seconds=0"}) {}
    const std::string name;
    std::string sinkName() const { return name + "-in"; }

private:
    ChildProcess process_;
};

// Runs a shell command line; true when it exits with 0.
inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace sorven::test
