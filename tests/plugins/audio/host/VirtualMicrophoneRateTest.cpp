// The virtual microphone at its true rate while a program reads the virtual
// camera, the product's main use, on the test run's private PipeWire: both
// hosts run, a camera client (GStreamer's pipewiresrc) reads sorven-camera,
// and a recorder on the virtual microphone must get 48,000 samples a
// second for 30 s. PipeWire hangs a graph without a driver of its own under
// a running driver; with the camera's, whose cycles come at its picture
// rate, the recorder got a third to two thirds of that. Once with no
// other driver running (the daemon's dummy driver has nothing to drive),
// once beside a sound card with a clock of its own, kept running by a
// player.
//
// The rate is the recorder's file growth over the test's own monotonic
// clock: pw-record writes each cycle as it comes, so two readings 30 s
// apart are off by a cycle at most.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "live/audio/endtoend/MachineStallWatch.h"
#include "plugins/camera/host/CameraClient.h"
#include "support/PipeWireGraph.h"
#include "tools/ToolProcess.h"

namespace sorven::audio {
namespace {

using nlohmann::json;
using sorven::test::ToolProcess;
using namespace std::chrono_literals;

constexpr double kRate = 48000;
constexpr int kBytesPerSample = 2;  // 16-bit mono
constexpr const char* kCard = "sorven-test-clocked-card";
constexpr const char* kSource = "SorvenAudio_UID.input";

std::string binary(const char* name) { return (sorven::test::binaryDirectory() / name).string(); }

std::int64_t sizeOf(const std::filesystem::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_size : -1;
}

struct Setting {
    const char* name;
    bool clockedCard;
};

class VirtualMicrophoneRate : public ::testing::TestWithParam<Setting> {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
        audioHost = std::make_unique<ToolProcess>(binary("sorven-audio-host"), std::vector<std::string>{});
        cameraHost = std::make_unique<ToolProcess>(binary("sorven-camera-host"), std::vector<std::string>{});
        ASSERT_TRUE(audioHost->waitForEvent("ready", 20s));
        ASSERT_TRUE(cameraHost->waitForEvent("ready", 20s));
        ASSERT_TRUE(audioHost->waitFor(
            [](const json& e) { return e.value("node", "") == "input" && e.value("state", "") == "paused"; }, 20s));
    }

    // Pictures the camera host has passed on so far.
    std::int64_t picturesSent() const {
        std::int64_t sent = 0;
        for (const auto& e : cameraHost->events("frames")) sent = e.value("sent", sent);
        return sent;
    }

    sorven::test::TempDir dir;
    std::unique_ptr<ToolProcess> audioHost, cameraHost;
};

TEST_P(VirtualMicrophoneRate, ARecorderGetsTheTrueRateWhileACameraClientReads) {
    std::unique_ptr<sorven::test::StandInDevice> card;
    std::unique_ptr<sorven::test::TonePlayer> cardPlayer;
    if (GetParam().clockedCard) {
        card = std::make_unique<sorven::test::StandInDevice>(
            kCard,
            "factory.name=support.null-audio-sink media.class=Audio/Sink audio.position=[MONO] node.driver=true "
            "priority.driver=1000 priority.session=-2000");
        const auto tone = dir / "tone.wav";
        ASSERT_EQ(camera::test::run({"sox", "-n", "-r", "48000", "-c", "1", tone.string(), "synth", "120", "sine",
                                     "440", "vol", "0.1"}),
                  0);
        cardPlayer = std::make_unique<sorven::test::TonePlayer>(tone, kCard);
        ASSERT_TRUE(sorven::test::eventually([&] { return cardPlayer->feeds(sorven::test::AudioGraph::now()); }, 20s));
    }

    // A client that stays far longer than the test.
    ToolProcess cameraClient("/usr/bin/env", camera::test::client(1'000'000));
    ASSERT_TRUE(cameraHost->waitFor([](const json& e) { return e.value("state", "") == "streaming"; }, 20s));
    ASSERT_TRUE(sorven::test::eventually([&] { return picturesSent() > 0; }, 20s));

    // Fed by the virtual microphone alone: a recorder the session manager
    // linked elsewhere (it may take the default source while it has not
    // taken in the target yet) is started again.
    const auto recording = dir / "virtual-microphone.wav";
    std::unique_ptr<ToolProcess> recorder;
    ASSERT_TRUE(sorven::test::eventually(
        [&] {
            const auto graph = sorven::test::AudioGraph::now();
            bool fromSource = false, elsewhere = false;
            for (const auto& [out, in] : graph.links)
                if (recorder && graph.nodes.count(in) && graph.nodes.at(in).processID == recorder->pid() &&
                    graph.nodes.count(out))
                    (graph.nodes.at(out).name == kSource ? fromSource : elsewhere) = true;
            if (!recorder || elsewhere) {
                recorder.reset();
                std::filesystem::remove(recording);
                recorder = std::make_unique<ToolProcess>(
                    "/usr/bin/pw-record",
                    std::vector<std::string>{"--target", kSource, "-P", "{ node.dont-reconnect = true }", "--rate",
                                             "48000", "--channels", "1", "--format", "s16", recording.string()});
            }
            return fromSource && !elsewhere;
        },
        20s))
        << sorven::test::AudioGraph::now().describe();
    // Measured from the first half second of sound on, once the link settled.
    ASSERT_TRUE(sorven::test::eventually([&] { return sizeOf(recording) > kRate * kBytesPerSample / 2; }, 20s));
    const auto picturesBefore = picturesSent();
    // The graph's clock and every real-time thread of the machine are held
    // up alike when a virtual machine's host stalls its CPUs, and a graph
    // then loses cycles that no clock can give back. So each 30 s is
    // measured under a watch on the machine's own timekeeping, and the true
    // rate to 1 % is asked of a stretch in which the machine kept time. When
    // it stalled throughout, the rate must still be within 10 % of true: a
    // graph hung under the camera's cycles moves a third to two thirds of it.
    double rate = 0, longestStall = 0;
    bool keptTime = false;
    for (int attempt = 0; attempt < 3 && !keptTime; ++attempt) {
        const auto bytesBefore = sizeOf(recording);
        sorven::test::MachineStallWatch machine(10ms);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(30s);  // the stretch measured, not a wait for an event
        const auto bytesAfter = sizeOf(recording);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        machine.stop();
        keptTime = machine.isWatching() && machine.stalls() == 0;
        longestStall = std::max(longestStall, machine.longestStallMilliseconds());
        rate = static_cast<double>(bytesAfter - bytesBefore) / kBytesPerSample / elapsed.count();
        std::cout << rate << " samples a second; the machine " << (keptTime ? "kept time" : "stalled") << " (longest "
                  << machine.longestStallMilliseconds() << " ms)" << std::endl;
    }
    EXPECT_NEAR(rate, kRate, kRate / (keptTime ? 100 : 10))
        << "samples a second, the machine "
        << (keptTime ? "keeping time" : "stalling in every stretch, by up to " + std::to_string(longestStall) + " ms");
    // The camera client read all along.
    EXPECT_GT(picturesSent(), picturesBefore + 30 * 15) << "the camera client stopped reading";
    EXPECT_FALSE(cameraClient.waitForExit(0s).has_value());
}

INSTANTIATE_TEST_SUITE_P(Drivers, VirtualMicrophoneRate,
                         ::testing::Values(Setting{"NoOtherDriverRunning", false},
                                           Setting{"BesideASoundCardWithItsOwnClock", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorven::audio
