// The audio path end to end, on the test run's private PipeWire: with the
// virtual microphone's host running, a 440 Hz tone played into a stand-in
// microphone comes out of the virtual microphone (recorded from its source
// with pw-record, measured with sox), and is silent while muted. Without
// the host the router runs the microphone only while recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

#include "kit/live/audio/AudioCaptureSession.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/capture/MicrophoneDiscovery.h"
#include "kit/platform/DefaultsStore.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "support/TestSupport.h"
#include "tests/live/audio/AudioTestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

struct Recording final : RecordingStatusSource {
    std::optional<RecordingStatus> recordingStatus() const override { return status.get(); }
    AnyPublisher<std::optional<RecordingStatus>> recordingStatusPublisher() const override {
        return status.publisher();
    }
    Published<std::optional<RecordingStatus>> status{std::nullopt};
};

struct NoBroadcast final : AudioBroadcastTarget {
    bool isBroadcasting() const override { return false; }
    AnyPublisher<bool> isBroadcastingPublisher() const override { return AnyPublisher<bool>::just(false); }
    void appendAudio(const SampleBuffer&) override {}
};

std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        std::array<char, 512> chunk;
        while (std::fgets(chunk.data(), chunk.size(), pipe)) text += chunk.data();
        pclose(pipe);
    }
    return text;
}

double statValue(const std::string& stats, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(stats, match, std::regex(label + R"(:\s+(-?[0-9.]+))"))) return -1;
    return std::stod(match[1]);
}

std::optional<std::uint32_t> nodeID(PipeWireAudioNodes& nodes, const std::string& name) {
    for (const auto& node : nodes.nodes())
        if (node.name == name) return node.id;
    return std::nullopt;
}

class AudioPathEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "PipeWire");
        test::configureConstantsForTests();
        nodes = PipeWireAudioNodes::connect();
    }

    std::unique_ptr<AudioServerRouter> makeRouter() {
        AudioServerRouter::Environment environment;
        environment.halName = "Sorven Audio";
        environment.nodes = nodes;
        environment.makeSession = [this] { return std::make_unique<AudioCaptureSession>(nodes); };
        environment.makeOutputUnit = &AudioOutputUnit::pipeWire;
        environment.audioInputs = inputs.eraseToAnyPublisher();
        environment.recording = recording;
        environment.broadcaster = std::make_shared<NoBroadcast>();
        environment.audioIsMuted = &muted;
        environment.selectedAudioDevice = &saved;
        environment.mainQueue = &mainQueue;
        return std::make_unique<AudioServerRouter>(std::move(environment));
    }

    // Records the virtual microphone's source for `seconds`.
    std::string record(const std::string& name, double seconds) {
        const auto file = (folder / name).string();
        test::ChildProcess recorder(std::vector<std::string>{"pw-record", "--target", "SorvenAudio_UID.input", "--rate",
                                                             "44100", "--channels", "1", file});
        EXPECT_TRUE(recorder.started());
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        recorder.stop();
        return file;
    }

    test::TempDir folder;
    DefaultsStore store{folder / "defaults.json"};
    UserDefault<bool> muted{"audioIsMuted", false, store};
    UserDefault<SelectedAudioDevice> saved{"selectedAudioDevice", std::nullopt, store};
    std::shared_ptr<PipeWireAudioNodes> nodes;
    std::shared_ptr<Recording> recording = std::make_shared<Recording>();
    PassthroughSubject<std::vector<CaptureDevice>> inputs;
    VirtualExecutor mainQueue;
};

TEST_F(AudioPathEndToEnd, AToneIntoTheMicrophoneComesOutOfTheVirtualMicrophoneAndMuteSilencesIt) {
    test::ChildProcess host(std::vector<std::string>{(test::binaryDirectory() / "sorven-audio-host").string()});
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(test::eventually(
        [&] { return nodeID(*nodes, "SorvenAudio_UID.output") && nodeID(*nodes, "SorvenAudio_UID.input"); }, 20s));
    // The session manager restores what an earlier run set on nodes of these names.
    for (const char* name : {"SorvenAudio_UID.output", "SorvenAudio_UID.input"}) {
        const auto id = std::to_string(*nodeID(*nodes, name));
        test::run("wpctl set-mute " + id + " 0 && wpctl set-volume " + id + " 1.0");
    }

    test::LoopbackMicrophone microphone("test-mic-" + makeUuidString().substr(0, 8));
    std::optional<CaptureDevice> device;
    ASSERT_TRUE(test::eventually(
        [&] {
            for (const auto& node : nodes->nodes())
                if (node.isSource() && node.name == microphone.name) device = captureDevice(node);
            return device.has_value();
        },
        20s));
    const auto tone = (folder / "tone.wav").string();
    ASSERT_TRUE(test::run("sox -q -n -r 48000 -c 1 -b 16 " + tone + " synth 40 sine 440 vol 0.5"));
    test::ChildProcess player(std::vector<std::string>{"pw-cat", "-p", "--target", microphone.sinkName(), tone});

    auto router = makeRouter();
    ASSERT_TRUE(router->isHALActive());
    EXPECT_TRUE(router->isMicrophoneRunning());
    router->switchInputDevice(*device);
    ASSERT_TRUE(test::eventually([&] { return router->averagePowerLevel().value_or(-200) > -20; }, 20s));

    const auto shortPullsBefore = router->outputShortPullCount();
    const auto recorded = record("tone.wav.rec.wav", 11.5);
    const auto shortPulls = router->outputShortPullCount() - shortPullsBefore;
    // Ten seconds from half a second in: the recorder's own start is cut off.
    const auto stats = output("sox " + recorded + " -n trim 0.5 10 stat");
    EXPECT_NEAR(statValue(stats, "Length \\(seconds\\)"), 10.0, 0.01) << stats;
    const auto raw = (folder / "tone.f32").string();
    ASSERT_TRUE(test::run("sox " + recorded + " -t f32 " + raw + " trim 0.5 10"));
    std::ifstream in(raw, std::ios::binary);
    std::vector<float> samples;
    for (float s; in.read(reinterpret_cast<char*>(&s), sizeof s);) samples.push_back(s);
    ASSERT_GE(samples.size(), 441000u);
    // Silent stretches of 10 ms or more, and the sound between them.
    std::size_t quiet = 0, longestQuiet = 0, silentSamples = 0;
    for (const float s : samples) {
        quiet = std::abs(s) < 0.02f ? quiet + 1 : 0;
        if (quiet == 441) silentSamples += 441;
        if (quiet > 441) ++silentSamples;
        longestQuiet = std::max(longestQuiet, quiet);
    }
    RecordProperty("longest_silence_samples", static_cast<int>(longestQuiet));
    RecordProperty("late_output_cycles", static_cast<int>(shortPulls));
    std::cout << "longest silence " << longestQuiet << " samples, " << silentSamples << " silent samples in all, "
              << shortPulls << " output cycles found the microphone late, overall frequency "
              << statValue(stats, "Rough\\s+frequency") << " Hz" << std::endl;
    // The tone's frequency from the spectrum, not from zero crossings: a
    // loaded machine can stall any program of the graph (the player and the
    // loopback included) for longer than the 46 ms the buffer holds, and each
    // stall splices the wave with a jump in phase. That widens the spectral
    // peak but leaves its centre in place, while it adds or drops crossings.
    const auto power = [&](double hz) {  // Goertzel's recurrence
        const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / 44100.0);
        double previous = 0, beforeThat = 0;
        for (const float sample : samples) {
            const double current = sample + coefficient * previous - beforeThat;
            beforeThat = previous;
            previous = current;
        }
        return previous * previous + beforeThat * beforeThat - coefficient * previous * beforeThat;
    };
    double peak = 0, peakPower = -1;
    for (double hz = 420.0; hz <= 460.0; hz += 0.1)
        if (const double p = power(hz); p > peakPower) peakPower = p, peak = hz;
    EXPECT_NEAR(peak, 440.0, 1.0) << stats;
    EXPECT_LT(silentSamples, samples.size() / 10) << "mostly silent: " << silentSamples << " samples";

    muted.setWrappedValue(true);
    std::this_thread::sleep_for(300ms);  // what was buffered before muting plays out
    // Recorded longer than checked: under load the recorder itself loses time.
    const auto silent = output("sox " + record("muted.wav", 4.0) + " -n trim 0.5 stat");
    EXPECT_GE(statValue(silent, "Length \\(seconds\\)"), 1.5) << silent;
    EXPECT_LT(statValue(silent, "Maximum\\s+amplitude"), 0.001) << silent;
    // The meter still moves while muted.
    EXPECT_GT(router->averagePowerLevel().value_or(-200), -20);
}

TEST_F(AudioPathEndToEnd, WithoutTheHostTheMicrophoneRunsOnlyWhileRecording) {
    test::LogWatch log;
    auto router = makeRouter();
    EXPECT_EQ(log.count("HAL not found"), 1);
    EXPECT_FALSE(router->isHALActive());
    EXPECT_FALSE(router->isMicrophoneRunning());
    recording->status.set(RecordingStatus::started);
    EXPECT_TRUE(router->isMicrophoneRunning());
    recording->status.set(RecordingStatus::ended);
    EXPECT_FALSE(router->isMicrophoneRunning());
}

}  // namespace
}  // namespace sorven
