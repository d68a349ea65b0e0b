// Stand-ins for what the audio router needs besides the link under test
// (capture sessions that only remember whether they run, a registry
// without the virtual device, an output never made, no recording, no
// broadcast), and a router made over them.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/capture/MicrophoneDiscovery.h"
#include "kit/platform/DefaultsStore.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "support/TestSupport.h"

namespace sorven::test {

// The flag and the published values are all the state there is. A test reads `running` to see what
// the router asked for, and sets `samples` to play the part of captured sound.
struct WiringSession final : AudioSession {
    void startIfNotRunning() override { running = true; }
    void stopIfRunning() override { running = false; }
    bool isRunning() const override { return running; }
    void switchAudioDevice(const CaptureDevice& device) override { selected.set(device); }
    void removeAudioDevice() override { selected.set(std::nullopt); }
    std::optional<CaptureDevice> selectedAudioDevice() const override { return selected.get(); }
    AnyPublisher<std::optional<CaptureDevice>> selectedAudioDevicePublisher() const override {
        return selected.publisher();
    }
    AnyPublisher<std::optional<SampleBuffer>> audioSampleBufferPublisher() const override {
        return samples.publisher();
    }
    AnyPublisher<std::optional<float>> averagePowerLevelPublisher() const override {
        // One empty level and no more, so a subscriber gets a value at once but never sees the
        // meter move.
        return AnyPublisher<std::optional<float>>::just(std::nullopt);
    }
    AnyPublisher<std::optional<float>> peakHoldLevelPublisher() const override {
        return AnyPublisher<std::optional<float>>::just(std::nullopt);
    }

    // Atomic, so that a test can poll it whichever thread starts or stops the session.
    std::atomic<bool> running{false};
    Published<std::optional<CaptureDevice>> selected{std::nullopt};
    Published<std::optional<SampleBuffer>> samples{std::nullopt};
};

// Reports no status both when asked and to a new subscriber, so the recording gives the router no
// reason to run the microphone.
struct WiringNotRecording final : RecordingStatusSource {
    std::optional<RecordingStatus> recordingStatus() const override { return std::nullopt; }
    AnyPublisher<std::optional<RecordingStatus>> recordingStatusPublisher() const override {
        return AnyPublisher<std::optional<RecordingStatus>>::just(std::nullopt);
    }
};

// Never broadcasting, and any audio handed over is dropped, so a test that uses it sees the effect
// of its recording source alone.
struct WiringNotBroadcasting final : AudioBroadcastTarget {
    bool isBroadcasting() const override { return false; }
    AnyPublisher<bool> isBroadcastingPublisher() const override { return AnyPublisher<bool>::just(false); }
    void appendAudio(const SampleBuffer&) override {}
};

// One microphone, no virtual device.
struct WiringNodes final : PipeWireAudioNodes {
    // The name matches the default source given below, so a lookup of the default finds this one
    // node.
    std::vector<PipeWireAudioNode> nodes() override { return {{7, "mic-a", "Mic A", "Audio/Source", false}}; }
    std::optional<std::string> defaultSourceName() override { return "mic-a"; }
    bool hasVideoSource(const std::string&) override { return false; }
    AnyPublisher<int> changes() override { return AnyPublisher<int>::never(); }
};

// A router over stand-in sessions with the given links; its microphone
// session is `microphone`.
struct WiringRouter {
    // The order of these members matters. The folder must exist before the store's file, and the
    // store before the two settings bound to it. The router comes last, so it is destroyed first,
    // while the settings and the queue it points to are still alive.
    TempDir folder;
    DefaultsStore store{folder / "defaults.json"};
    UserDefault<bool> muted{"audioIsMuted", false, store};
    UserDefault<SelectedAudioDevice> saved{"selectedAudioDevice", std::nullopt, store};
    PassthroughSubject<std::vector<CaptureDevice>> inputs;
    VirtualExecutor mainQueue;
    // Not owned here: the session goes to the router, and this pointer is of use only as long as
    // the router keeps it.
    WiringSession* microphone = nullptr;
    std::unique_ptr<AudioServerRouter> router;

    WiringRouter(std::shared_ptr<RecordingStatusSource> recording, std::shared_ptr<AudioBroadcastTarget> broadcaster) {
        AudioServerRouter::Environment environment;
        environment.halName = "Sorven Audio";
        environment.nodes = std::make_shared<WiringNodes>();
        // The function captures `this`, and the environment takes the addresses of members, so
        // this object must stay where it was built for as long as the router exists.
        environment.makeSession = [this] {
            auto session = std::make_unique<WiringSession>();
            // Only the first session the router asks for is remembered. Later ones are handed over
            // without replacing it, so a test keeps looking at the same session.
            if (!microphone) microphone = session.get();
            return session;
        };
        environment.makeOutputUnit = [](const std::string&, HALBuffer&, std::string& error) {
            // Making an output fails the way a missing device would, with a message and a null
            // unit.
            error = "no virtual device here";
            return std::unique_ptr<AudioOutputUnit>();
        };
        environment.audioInputs = inputs.eraseToAnyPublisher();
        environment.recording = std::move(recording);
        environment.broadcaster = std::move(broadcaster);
        environment.audioIsMuted = &muted;
        environment.selectedAudioDevice = &saved;
        // Nothing in this struct advances the queue, so work that the router leaves on it waits
        // until a test does so through `mainQueue`.
        environment.mainQueue = &mainQueue;
        router = std::make_unique<AudioServerRouter>(std::move(environment));
    }
};

}  // namespace sorven::test
