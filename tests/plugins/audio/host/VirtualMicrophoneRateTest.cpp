// The virtual microphone at its true rate while a program reads the virtual
// camera, the product's main use, on the test run's private PipeWire: both
// hosts run, a camera client (GStreamer's pipewiresrc) reads sorven-camera,
// and recorders on the virtual microphone and on a microphone without a
// clock of its own must get 48,000 samples a second for 30 s. PipeWire
// hangs a graph without a driver of its own under a running driver; with
// the camera's, whose cycles come at its picture rate, a recorder got
// about a third to two thirds of that. Once with no
// other driver running (the daemon's dummy driver has nothing to drive),
// once beside a sound card with a clock of its own, kept running by a
// player.
//
// The rate is the recorder's file growth over the test's own monotonic
// clock: pw-record writes each cycle as it comes, so two readings 30 s
// apart are off by a cycle at most.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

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
constexpr const char* kMicrophone = "sorven-test-microphone";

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
    std::unique_ptr<ToolProcess> cardPlayer;
    if (GetParam().clockedCard) {
        card = std::make_unique<sorven::test::StandInDevice>(
            kCard,
            "factory.name=support.null-audio-sink media.class=Audio/Sink audio.position=[MONO] node.driver=true "
            "priority.driver=1000 priority.session=-2000");
        const auto tone = dir / "tone.wav";
        ASSERT_EQ(camera::test::run({"sox", "-n", "-r", "48000", "-c", "1", tone.string(), "synth", "120", "sine",
                                     "440", "vol", "0.1"}),
                  0);
        // Played into only once it is there: a player without its target
        // plays into the default sink, the virtual microphone's.
        const auto linkedInto = [](bool needsLink) {
            const auto graph = sorven::test::AudioGraph::now();
            for (const auto& [id, node] : graph.nodes)
                if (node.name == kCard && !needsLink) return true;
            for (const auto& [out, in] : graph.links)
                if (graph.nodes.count(in) && graph.nodes.at(in).name == kCard) return true;
            return false;
        };
        ASSERT_TRUE(sorven::test::eventually([&] { return linkedInto(false); }, 20s));
        cardPlayer = std::make_unique<ToolProcess>("/usr/bin/pw-play",
                                                   std::vector<std::string>{"--target", kCard, tone.string()});
        // Running: the player is linked into it.
        ASSERT_TRUE(sorven::test::eventually([&] { return linkedInto(true); }, 20s));
    }

    // A client that stays far longer than the test.
    ToolProcess cameraClient("/usr/bin/env", camera::test::client(1'000'000));
    ASSERT_TRUE(cameraHost->waitFor([](const json& e) { return e.value("state", "") == "streaming"; }, 20s));
    ASSERT_TRUE(sorven::test::eventually([&] { return picturesSent() > 0; }, 20s));

    // What a program records: the virtual microphone, and a microphone with
    // no clock of its own, as the application's capture stream records the
    // microphone the user picked (a loopback's source side stands in).
    ToolProcess microphone("/usr/bin/pw-loopback", {"--capture-props",
                                                    std::string("media.class=Audio/Sink audio.position=[MONO] "
                                                                "priority.session=-2000 node.name=") +
                                                        kMicrophone + "-in",
                                                    "--playback-props",
                                                    std::string("media.class=Audio/Source audio.position=[MONO] "
                                                                "priority.session=-2000 node.name=") +
                                                        kMicrophone});
    std::vector<std::unique_ptr<ToolProcess>> recorders;
    std::vector<std::filesystem::path> recordings;
    for (const char* source : {"SorvenAudio_UID.input", kMicrophone}) {
        // A recorder without its target records the default source instead.
        ASSERT_TRUE(sorven::test::eventually(
            [&] {
                for (const auto& [id, node] : sorven::test::AudioGraph::now().nodes)
                    if (node.name == source) return true;
                return false;
            },
            20s))
            << source;
        recordings.push_back(dir / (std::string(source) + ".wav"));
        recorders.push_back(std::make_unique<ToolProcess>(
            "/usr/bin/pw-record", std::vector<std::string>{"--target", source, "--rate", "48000", "--channels", "1",
                                                           "--format", "s16", recordings.back().string()}));
    }
    // Measured from the first half second of sound on, once the links settled.
    for (const auto& recording : recordings)
        ASSERT_TRUE(sorven::test::eventually([&] { return sizeOf(recording) > kRate * kBytesPerSample / 2; }, 20s))
            << recording;
    const auto picturesBefore = picturesSent();
    std::vector<std::int64_t> bytesBefore;
    for (const auto& recording : recordings) bytesBefore.push_back(sizeOf(recording));
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(30s);
    std::vector<std::int64_t> bytesAfter;
    for (const auto& recording : recordings) bytesAfter.push_back(sizeOf(recording));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    for (std::size_t i = 0; i < recordings.size(); ++i) {
        const double rate = static_cast<double>(bytesAfter[i] - bytesBefore[i]) / kBytesPerSample / elapsed.count();
        EXPECT_NEAR(rate, kRate, kRate / 100)
            << recordings[i].filename() << ": samples a second over " << elapsed.count() << " s";
    }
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
