/*
 * Takes the microphone and mute options, writes them to the persistent settings, then watches an
 * audio router and reports on it in JSON lines. Calls go in the order take, store, start,
 * runUntilInterrupted, finish; start keeps the router pointer that the last two read.
 * Subscriptions made in start raise two atomic counters, which the periodic and closing lines
 * print as running totals. A file-wide flag set by the signal handler ends the run.
 */
#include "tools/sorven-live/AudioRouting.h"

#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "kit/core/Log.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/capture/MicrophoneDiscovery.h"
#include "kit/live/capture/PipeWireAudioNodes.h"
#include "kit/platform/MainLoop.h"
#include "kit/settings/PersistentSettings.h"
#include "tools/console/JsonOutput.h"

namespace sorven::live_tool {

namespace {

using namespace std::chrono_literals;

// Never reset, so a signal that lands between start and runUntilInterrupted ends that run before
// its first meter line.
std::atomic<bool> interrupted{false};

void interrupt(int) { interrupted = true; }

// PipeWire's registry may list a node a moment after we connect.
std::optional<CaptureDevice> findMicrophone(PipeWireAudioNodes& nodes, const std::string& name) {
    std::optional<CaptureDevice> found;
    // The node list is read afresh on each check. A name that never appears costs the full five
    // seconds and gives an empty result; a node of that name that is not a source is passed over.
    MainLoop::shared().runUntil(
        [&] {
            for (const auto& node : nodes.nodes())
                if (node.isSource() && node.name == name) found = captureDevice(node);
            return found.has_value();
        },
        5s);
    return found;
}

nlohmann::json state(AudioServerRouter& router) {
    const auto input = router.inputDevice();
    return {{"hal", router.isHALActive()},
            {"microphone", input ? nlohmann::json(input->uniqueID) : nlohmann::json()},
            {"muted", PersistentSettings::audioIsMuted().wrappedValue().value_or(false)},
            {"microphoneRunning", router.isMicrophoneRunning()}};
}

}  // namespace

bool AudioRoutingOptions::take(const std::vector<std::string>& args, std::size_t& i) {
    if (args[i] == "--mute") {
        mute = true;
        return true;
    }
    // A missing or empty value leaves `i` alone and returns false, so the caller sees an option
    // that was not taken. With "--microphone", "mic1", "--mute" and `i` at 0, `i` ends at 1 and
    // the caller's next step reaches "--mute".
    if (args[i] == "--microphone" && i + 1 < args.size() && !args[i + 1].empty()) {
        microphone = args[++i];
        return true;
    }
    return false;
}

bool AudioRouting::store(const AudioRoutingOptions& options, PipeWireAudioNodes& nodes) {
    if (options.microphone) {
        microphone_ = findMicrophone(nodes, *options.microphone);
        if (!microphone_) {
            Log::error("No microphone named " + *options.microphone);
            return false;
        }
        // Reached only once the node is found, so a wrong name leaves both the stored microphone
        // and the stored mute setting as they were.
        PersistentSettings::selectedAudioDevice().setWrappedValue(
            SelectedAudioDevice::make(microphone_->uniqueID, microphone_->localizedName));
    }
    // Without --mute the stored setting stays as it is; nothing here turns it off.
    if (options.mute) PersistentSettings::audioIsMuted().setWrappedValue(true);
    return true;
}

void AudioRouting::start(AudioServerRouter& router) {
    router_ = &router;
    if (microphone_) router.switchInputDevice(*microphone_);
    cancellables_.insert(router.sampleBufferPublisher().sink([this](const std::optional<SampleBuffer>& sample) {
        if (sample) ++samples_;
    }));
    cancellables_.insert(router.averagePowerLevelPublisher().sink([this](const std::optional<float>& level) {
        if (level) ++levels_;
    }));
    // Before the first line: a signal from whoever read it ends the run
    // cleanly.
    struct sigaction action = {};
    action.sa_handler = interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    running_ = true;
    std::printf("%s\n", tools::jsonText({{"audio", state(router)}}).c_str());
    std::fflush(stdout);
}

void AudioRouting::runUntilInterrupted() {
    // The flag is set outside the loop's tasks, so the loop looks at it
    // often; a line a second shows the meter.
    auto& router = *router_;
    auto next = std::chrono::steady_clock::now() + 1s;
    while (!interrupted) {
        MainLoop::shared().runUntil([] { return interrupted.load(); }, 100ms);
        if (std::chrono::steady_clock::now() < next) continue;
        // Steps from the previous deadline, not from now, so small delays do not add up. After a
        // stall of three seconds the overdue lines follow about 100 ms apart until the deadline
        // has caught up.
        next += 1s;
        const auto level = router.averagePowerLevel();
        std::printf("%s\n",
                    tools::jsonText({{"audio",
                                      {{"samples", samples_.load()},
                                       {"levels", levels_.load()},
                                       {"averagePowerLevel", level ? nlohmann::json(*level) : nlohmann::json()}}}})
                        .c_str());
        std::fflush(stdout);
    }
}

void AudioRouting::finish() {
    // Without start there is no router to read, and no closing line is printed.
    if (!running_) return;
    auto audio = state(*router_);
    cancellables_.cancelAll();
    audio["samples"] = samples_.load();
    audio["levels"] = levels_.load();
    std::printf("%s\n", tools::jsonText({{"ok", true}, {"audio", audio}}).c_str());
    std::fflush(stdout);
}

}  // namespace sorven::live_tool
