// The audio path end to end, on the test run's private PipeWire: with the
// virtual microphone's host running, a 440 Hz tone played into a stand-in
// microphone comes out of the virtual microphone, and is silent while muted.
// One recorder takes the stand-in microphone and the virtual microphone side
// by side (left and right of one file, so both share the recorder's clock
// and its stalls). Ten seconds are judged, ones in which the microphone
// itself played without a gap when a few recordings give such: a silent
// stretch of the virtual microphone that the microphone did not have is one
// of ours, not the player's or the loopback's, unless the machine itself
// stalled its real-time threads meanwhile. Without the host the router runs
// the microphone only while recording.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "kit/live/audio/AudioCaptureSession.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/capture/MicrophoneDiscovery.h"
#include "kit/platform/DefaultsStore.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "support/TestSupport.h"
#include "tests/live/audio/AudioTestSupport.h"
#include "tests/live/audio/endtoend/MachineStallWatch.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

constexpr double endToEndRate = 44100;
// A stretch this long (10 ms) below the threshold is a gap in the sound.
constexpr std::size_t endToEndGapSamples = 441;
constexpr float endToEndSilence = 0.02f;

struct EndToEndNoBroadcast final : AudioBroadcastTarget {
    bool isBroadcasting() const override { return false; }
    AnyPublisher<bool> isBroadcastingPublisher() const override { return AnyPublisher<bool>::just(false); }
    void appendAudio(const SampleBuffer&) override {}
};

std::string endToEndOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        std::array<char, 512> chunk;
        while (std::fgets(chunk.data(), chunk.size(), pipe)) text += chunk.data();
        pclose(pipe);
    }
    return text;
}

double endToEndStat(const std::string& stats, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(stats, match, std::regex(label + R"(:\s+(-?[0-9.]+))"))) return -1;
    return std::stod(match[1]);
}

std::optional<std::uint32_t> endToEndNodeID(PipeWireAudioNodes& nodes, const std::string& name) {
    for (const auto& node : nodes.nodes())
        if (node.name == name) return node.id;
    return std::nullopt;
}

// A silent stretch, in samples from the start of a recording.
struct Gap {
    std::size_t start = 0;
    std::size_t length = 0;
    std::size_t end() const { return start + length; }
};

std::vector<Gap> gapsIn(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    std::vector<Gap> gaps;
    std::size_t quiet = 0;
    const auto close = [&](std::size_t at) {
        if (quiet >= endToEndGapSamples) gaps.push_back({at - quiet, quiet});
        quiet = 0;
    };
    for (std::size_t i = from; i < std::min(to, samples.size()); ++i) {
        if (std::abs(samples[i]) < endToEndSilence)
            ++quiet;
        else
            close(i);
    }
    close(std::min(to, samples.size()));
    return gaps;
}

// The first `length` samples from `from` on that the microphone played
// without a gap, and for `lead` samples before (the virtual microphone
// follows it by less than that); none when the recording has no such stretch.
std::optional<std::size_t> cleanWindow(const std::vector<Gap>& microphoneGaps, std::size_t from, std::size_t length,
                                       std::size_t lead, std::size_t total) {
    std::size_t start = from;
    for (const auto& gap : microphoneGaps)
        if (gap.end() + lead > start && gap.start < start + length) start = gap.end() + lead;
    if (start + length > total) return std::nullopt;
    return start;
}

std::string describe(const std::vector<Gap>& gaps) {
    std::ostringstream text;
    for (const auto& gap : gaps)
        text << " [" << gap.start / endToEndRate << " s, " << gap.length * 1000 / endToEndRate << " ms]";
    return text.str();
}

// Left: the stand-in microphone; right: the virtual microphone.
struct SideBySide {
    std::string file;
    std::vector<float> microphone, virtualMicrophone;
};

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
        environment.broadcaster = std::make_shared<EndToEndNoBroadcast>();
        environment.audioIsMuted = &muted;
        environment.selectedAudioDevice = &saved;
        environment.mainQueue = &mainQueue;
        return std::make_unique<AudioServerRouter>(std::move(environment));
    }

    // Records `microphone` (left) and the virtual microphone (right) with one
    // pw-record until the file holds `seconds` of sound. The recorder is
    // linked by hand, so both channels start together.
    SideBySide recordSideBySide(const std::string& name, const std::string& microphone, double seconds) {
        SideBySide recorded;
        recorded.file = (folder / (name + "-recorded.wav")).string();
        const auto node = "sorven-e2e-" + name + "-" + makeUuidString().substr(0, 8);
        test::ChildProcess recorder(
            std::vector<std::string>{"env", "PIPEWIRE_AUTOCONNECT=false", "PIPEWIRE_CONFIG_NAME=client-rt.conf",
                                     "pw-record", "-P", "{ node.name=" + node + " node.autoconnect=false }", "--rate",
                                     "44100", "--channels", "2", "--format", "f32", recorded.file});
        EXPECT_TRUE(recorder.started());
        for (const auto& [from, to] :
             {std::pair{microphone + ":capture_MONO", node + ":input_FL"},
              std::pair{std::string("SorvenAudio_UID.input:capture_MONO"), node + ":input_FR"}})
            EXPECT_TRUE(test::eventually(
                [&, from = from, to = to] { return test::run("pw-link " + from + " " + to + " 2>/dev/null"); }, 20s))
                << from << " -> " << to;
        const auto wanted = static_cast<off_t>(seconds * endToEndRate * 2 * sizeof(float)) + 4096;
        EXPECT_TRUE(test::eventually(
            [&] {
                struct stat status {};
                return ::stat(recorded.file.c_str(), &status) == 0 && status.st_size >= wanted;
            },
            std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds * 3 + 20))));
        recorder.stop();
        const auto raw = recorded.file + ".f32";
        EXPECT_TRUE(test::run("sox " + recorded.file + " -t f32 " + raw));
        std::ifstream in(raw, std::ios::binary);
        for (std::array<float, 2> frame; in.read(reinterpret_cast<char*>(frame.data()), sizeof frame);) {
            recorded.microphone.push_back(frame[0]);
            recorded.virtualMicrophone.push_back(frame[1]);
        }
        return recorded;
    }

    // The virtual microphone's host, a stand-in microphone playing a 440 Hz
    // tone, and the router carrying it, until the microphone is heard.
    void startTone() {
        host = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{(test::binaryDirectory() / "sorven-audio-host").string()});
        ASSERT_TRUE(host->started());
        ASSERT_TRUE(test::eventually(
            [&] {
                return endToEndNodeID(*nodes, "SorvenAudio_UID.output") &&
                       endToEndNodeID(*nodes, "SorvenAudio_UID.input");
            },
            20s));
        // The session manager restores what an earlier run set on nodes of these names.
        for (const char* name : {"SorvenAudio_UID.output", "SorvenAudio_UID.input"}) {
            const auto id = std::to_string(*endToEndNodeID(*nodes, name));
            test::run("wpctl set-mute " + id + " 0 && wpctl set-volume " + id + " 1.0");
        }

        microphone = std::make_unique<test::LoopbackMicrophone>("test-mic-" + makeUuidString().substr(0, 8));
        std::optional<CaptureDevice> device;
        ASSERT_TRUE(test::eventually(
            [&] {
                for (const auto& node : nodes->nodes())
                    if (node.isSource() && node.name == microphone->name) device = captureDevice(node);
                return device.has_value();
            },
            20s));
        const auto tone = (folder / "tone.wav").string();
        ASSERT_TRUE(test::run("sox -q -n -r 48000 -c 1 -b 16 " + tone + " synth 60 sine 440 vol 0.5"));
        player = std::make_unique<test::ChildProcess>(std::vector<std::string>{
            "env", "PIPEWIRE_CONFIG_NAME=client-rt.conf", "pw-cat", "-p", "--target", microphone->sinkName(), tone});

        router = makeRouter();
        ASSERT_TRUE(router->isHALActive());
        EXPECT_TRUE(router->isMicrophoneRunning());
        router->switchInputDevice(*device);
        ASSERT_TRUE(test::eventually([&] { return router->averagePowerLevel().value_or(-200) > -20; }, 20s));
    }

    test::TempDir folder;
    DefaultsStore store{folder / "defaults.json"};
    UserDefault<bool> muted{"audioIsMuted", false, store};
    UserDefault<SelectedAudioDevice> saved{"selectedAudioDevice", std::nullopt, store};
    std::shared_ptr<PipeWireAudioNodes> nodes;
    std::shared_ptr<test::StandInRecording> recording = std::make_shared<test::StandInRecording>();
    PassthroughSubject<std::vector<CaptureDevice>> inputs;
    VirtualExecutor mainQueue;
    std::unique_ptr<test::ChildProcess> host;
    std::unique_ptr<test::LoopbackMicrophone> microphone;
    std::unique_ptr<test::ChildProcess> player;
    std::unique_ptr<AudioServerRouter> router;
};

// Ten seconds without a gap. Every thread of the path that the sound waits
// for runs at real-time priority, but on a virtual machine the host holds
// the CPUs up now and then, and the graph then loses a cycle that no part
// of the path can help. So each recording is made under a watch on the
// machine's own timekeeping: a gap in a recording during which the machine
// kept time is the path's, and fails; one in a recording during which the
// machine stalled settles nothing, and another recording is made. When the
// machine stalls through every recording the test says so and is skipped;
// the same property of the buffer and the output cycle is then still checked
// on a virtual clock, missed deadlines and all (tests/live/audio/cycle).
TEST_F(AudioPathEndToEnd, TheToneComesOutOfTheVirtualMicrophoneWithoutAGapOfItsOwn) {
    startTone();
    if (HasFatalFailure()) return;

    const std::size_t tenSeconds = 441000, lead = 22050;
    SideBySide recorded;
    std::vector<Gap> microphoneGaps, ours;
    std::optional<std::size_t> cleanStart;
    std::size_t from = 0;
    bool settled = false, keptTime = false;
    double longestStall = 0;
    for (int attempt = 0; attempt < 4 && !settled; ++attempt) {
        const auto shortPullsBefore = router->outputShortPullCount();
        test::MachineStallWatch machine(5ms);
        recorded = recordSideBySide("tone-" + std::to_string(attempt), microphone->name, 16.0);
        machine.stop();
        const auto shortPulls = router->outputShortPullCount() - shortPullsBefore;
        ASSERT_GE(recorded.virtualMicrophone.size(), 44100 + tenSeconds);
        microphoneGaps = gapsIn(recorded.microphone, 0, recorded.microphone.size());
        // The first second is the path filling up. The player and the
        // loopback standing in for the microphone can stall too: the window
        // is one in which the microphone itself played without a gap.
        cleanStart = cleanWindow(microphoneGaps, 44100, tenSeconds, lead, recorded.microphone.size());
        from = cleanStart.value_or(44100);
        const auto gaps = gapsIn(recorded.virtualMicrophone, from, from + tenSeconds);
        // The microphone's gaps show in the virtual microphone a little later.
        ours.clear();
        for (const auto& gap : gaps) {
            const bool alsoInMicrophone = std::any_of(microphoneGaps.begin(), microphoneGaps.end(), [&](const Gap& m) {
                return m.end() + lead >= gap.start && m.start <= gap.end() &&
                       m.length + endToEndGapSamples >= gap.length;
            });
            if (!alsoInMicrophone) ours.push_back(gap);
        }
        keptTime = machine.isWatching() && machine.stalls() == 0;
        longestStall = std::max(longestStall, machine.longestStallMilliseconds());
        std::cout << "recording " << attempt << ", from " << from / endToEndRate
                  << " s: virtual microphone gaps:" << describe(gaps)
                  << "\nmicrophone gaps:" << describe(microphoneGaps) << "\n"
                  << shortPulls << " output cycles found the microphone late; the machine "
                  << (keptTime ? "kept time" : "stalled") << " (" << machine.stalls()
                  << " real-time wake-ups over 5 ms, "
                  << "the latest " << machine.longestStallMilliseconds() << " ms)" << std::endl;
        settled = cleanStart && (ours.empty() || keptTime);
    }
    if (!settled && !keptTime)
        GTEST_SKIP() << "the machine held up real-time threads during every recording (by up to " << longestStall
                     << " ms), and each had a gap:" << describe(ours)
                     << " (AudioOutputCycleOnAVirtualClock checks the output cycle without the machine's timing)";
    const auto stats = [&](int channel) {
        return endToEndOutput("sox " + recorded.file + " -n remix " + std::to_string(channel) + " trim " +
                              std::to_string(from) + "s " + std::to_string(tenSeconds) + "s stat");
    };
    const auto virtualStats = stats(2);
    EXPECT_TRUE(ours.empty()) << "silent only in the virtual microphone, while the machine kept time:"
                              << describe(ours);
    EXPECT_NEAR(endToEndStat(virtualStats, "Length \\(seconds\\)"), 10.0, 0.01) << virtualStats;
    // Each gap or splice raises sox's estimate (it weighs the jumps): with
    // gaps in the microphone the virtual microphone can only match it.
    const double expected = cleanStart ? 440.0 : endToEndStat(stats(1), "Rough\\s+frequency");
    EXPECT_NEAR(endToEndStat(virtualStats, "Rough\\s+frequency"), expected, 1.0) << virtualStats;
}

TEST_F(AudioPathEndToEnd, TheToneComesOutOfTheVirtualMicrophoneAndMuteSilencesIt) {
    startTone();
    if (HasFatalFailure()) return;
    const auto loud = recordSideBySide("loud", microphone->name, 3.0);
    ASSERT_GE(loud.virtualMicrophone.size(), 3 * 44100u);
    EXPECT_GT(*std::max_element(loud.virtualMicrophone.begin() + 44100, loud.virtualMicrophone.end()), 0.4f);
    // The tone's frequency from the spectrum (Goertzel's recurrence, 420 to
    // 460 Hz in 0.1 Hz steps). A stall of the graph on a busy machine cuts
    // the tone into pieces whose phases jump, which widens the peak and can
    // move its top by about a hertz; a wrong rate anywhere on the way
    // (44.1 against 48 kHz) would move it by 36 Hz.
    const auto power = [&](double hz) {
        const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / endToEndRate);
        double previous = 0, beforeThat = 0;
        for (std::size_t i = 44100; i < loud.virtualMicrophone.size(); ++i) {
            const double current = loud.virtualMicrophone[i] + coefficient * previous - beforeThat;
            beforeThat = previous;
            previous = current;
        }
        return previous * previous + beforeThat * beforeThat - coefficient * previous * beforeThat;
    };
    double peak = 0, peakPower = -1;
    for (double hz = 420.0; hz <= 460.0; hz += 0.1)
        if (const double p = power(hz); p > peakPower) peakPower = p, peak = hz;
    EXPECT_NEAR(peak, 440.0, 3.0);

    muted.setWrappedValue(true);
    // What was on its way before muting plays out within the first half second.
    const auto silent = recordSideBySide("muted", microphone->name, 3.0);
    ASSERT_GE(silent.virtualMicrophone.size(), 3 * 44100u);
    float loudestOut = 0, loudestIn = 0;
    for (std::size_t i = 22050; i < silent.virtualMicrophone.size(); ++i) {
        loudestOut = std::max(loudestOut, std::abs(silent.virtualMicrophone[i]));
        loudestIn = std::max(loudestIn, std::abs(silent.microphone[i]));
    }
    EXPECT_LT(loudestOut, 0.001f);
    EXPECT_GT(loudestIn, 0.4f) << "the microphone still plays";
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
