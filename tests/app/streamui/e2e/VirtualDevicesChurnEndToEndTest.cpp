// Both device hosts among a desktop's comings and goings, on a PipeWire and
// WirePlumber of the test's own. Each round starts the audio host; for a
// random stretch programs play into its sink and record from its source at
// 44.1 and 48 kHz, camera clients read the virtual camera, each linking and
// unlinking at random moments, and the graph's rate is forced to another
// one and back (PipeWire then reconfigures the running nodes); every few
// rounds the application starts and quits meanwhile, now and then
// WirePlumber restarts between rounds; then the audio host gets SIGTERM at
// a random moment. It must end by itself with status 0 every time, taking
// its clock node with it, and the camera host must live through the whole
// run. Afterwards a tone still comes through the virtual microphone.
//
// The moments are drawn from a seed the log names; SORVEN_CHURN_SEED
// repeats a run and SORVEN_CHURN_ROUNDS lengthens it (the default keeps
// the suite short; the hosts' churn is run by hand at a few hundred).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "kit/core/BuildInfo.h"
#include "live/capture/ToneThroughTheVirtualMicrophone.h"
#include "plugins/camera/host/CameraClient.h"
#include "support/PipeWireGraph.h"
#include "support/PrivatePipeWire.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::AudioGraph;
using test::ToolProcess;

constexpr const char* kClockNode = "SorvenAudio_UID.clock";
// Nodes the test makes, kept from suspension: WirePlumber 0.4 crashes when
// a node it timed to suspend is gone before the timer fires.
constexpr const char* kClientProps = "{ node.dont-reconnect = true session.suspend-timeout-seconds = 0 }";

bool hasNode(const std::string& name) {
    for (const auto& [id, node] : AudioGraph::now().nodes)
        if (node.name == name) return true;
    return false;
}

std::uint64_t numberFromEnvironment(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

class Churn {
public:
    Churn(const fs::path& folder, ToolProcess::Environment environment, std::uint64_t seed)
        : folder_(folder), environment_(std::move(environment)), random_(seed) {
        for (const int rate : {44100, 48000})
            test::shellOutput("sox -q -n -r " + std::to_string(rate) + " -c 1 -b 16 '" + tone(rate).string() +
                              "' synth 30 sine 440 vol 0.3");
    }

    // Clients come and go for `stretch`, at random moments.
    void stir(Duration stretch) {
        const auto until = std::chrono::steady_clock::now() + stretch;
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pick(20, 400)));  // the moment drawn
            switch (pick(0, 6)) {
                case 0:
                case 1: {
                    const int rate = pick(0, 1) ? 44100 : 48000;
                    clients_.push_back(start(
                        {"pw-play", "--target", test::virtualMicrophoneSink, "-P", kClientProps, tone(rate).string()}));
                    break;
                }
                case 2:
                case 3:
                    clients_.push_back(
                        start({"pw-record", "--target", test::virtualMicrophoneSource, "-P", kClientProps, "--rate",
                               pick(0, 1) ? "44100" : "48000", "--channels", "1",
                               (folder_ / ("recorded" + std::to_string(pick(0, 3)) + ".wav")).string()}));
                    break;
                case 4: clients_.push_back(start(camera::test::client(1'000'000))); break;
                case 5:
                    // Forced to 44.1 kHz, or back to what the graph chooses.
                    test::shellOutput(std::string("pw-metadata -n settings 0 clock.force-rate ") +
                                      (pick(0, 1) ? "44100" : "0") + " >/dev/null 2>&1");
                    break;
                default:
                    if (!clients_.empty()) clients_.erase(clients_.begin() + pick(0, int(clients_.size()) - 1));
                    break;
            }
        }
    }

    void endClients() {
        clients_.clear();
        test::shellOutput("pw-metadata -n settings 0 clock.force-rate 0 >/dev/null 2>&1");
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    Duration between(Duration low, Duration high) {
        return std::chrono::duration_cast<Duration>(
            std::chrono::duration<double>(std::uniform_real_distribution<double>(
                std::chrono::duration<double>(low).count(), std::chrono::duration<double>(high).count())(random_)));
    }

private:
    fs::path tone(int rate) const { return folder_ / ("tone" + std::to_string(rate) + ".wav"); }
    std::unique_ptr<ToolProcess> start(const std::vector<std::string>& arguments) {
        return std::make_unique<ToolProcess>("/usr/bin/env", arguments, environment_);
    }

    fs::path folder_;
    ToolProcess::Environment environment_;
    std::mt19937_64 random_;
    std::vector<std::unique_ptr<ToolProcess>> clients_;
};

TEST(VirtualDevicesChurnEndToEndTest, TheHostsLiveThroughClientsRatesTheSessionManagerAndTheApplicationComingAndGoing) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
    SORVEN_REQUIRE_SERVICE(!test::shellOutput("command -v pipewire wireplumber pw-record gst-launch-1.0").empty(),
                           "pipewire");
    const auto rounds = numberFromEnvironment("SORVEN_CHURN_ROUNDS", 24);
    const auto seed = numberFromEnvironment("SORVEN_CHURN_SEED", std::random_device{}());
    std::cout << "churn: " << rounds << " rounds, seed " << seed << std::endl;

    test::ApplicationUnderTest home{{{"forceCapableGPU", true},
                                     {"shouldShowLibraryNotification", false},
                                     {"lastLaunchedVersion", BuildInfo::version()}}};
    test::PrivatePipeWire pipewire(home.dir / "pipewire");
    ASSERT_TRUE(pipewire.start(test::kHangDeadline)) << "the test's own PipeWire did not come up";
    ::setenv("PIPEWIRE_RUNTIME_DIR", pipewire.runtimeFolder().c_str(), 1);
    auto environment = home.environment();
    for (const auto& variable : pipewire.clientEnvironment()) environment.push_back(variable);
    const auto startHost = [&](const char* name) {
        return std::make_unique<ToolProcess>((test::binaryDirectory() / name).string(), std::vector<std::string>{},
                                             environment);
    };

    Churn churn(home.dir.path(), environment, seed);
    auto camera = startHost("sorven-camera-host");
    ASSERT_TRUE(camera->waitForEvent("ready", test::kHangDeadline));
    int applicationRuns = 0, sessionManagerRestarts = 0;
    for (std::uint64_t round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + " of seed " + std::to_string(seed));
        auto audio = startHost("sorven-audio-host");
        ASSERT_TRUE(audio->waitForEvent("ready", test::kHangDeadline));
        ASSERT_TRUE(test::eventually([] { return hasNode(test::virtualMicrophoneSource); }, test::kHangDeadline));

        // Every fourth round the application, which plays into the sink,
        // starts and quits while the clients come and go.
        std::unique_ptr<ToolProcess> application;
        if (round % 4 == 1) {
            application = std::make_unique<ToolProcess>(
                (test::binaryDirectory() / "sorven").string(),
                std::vector<std::string>{
                    test::newProjectPackage(home.dir / "packs", "churn" + std::to_string(round)).string()},
                environment);
            ++applicationRuns;
        }
        churn.stir(churn.between(300ms, 2500ms));
        if (application) {
            ASSERT_FALSE(test::ApplicationUnderTest::waitForMainWindow().empty()) << "the main window did not show";
            churn.stir(churn.between(0ms, 1500ms));
            ::kill(application->pid(), SIGTERM);
            EXPECT_EQ(application->waitForExit(test::kHangDeadline), 0) << "the application did not quit cleanly";
        }
        // The host is ended at a random moment, clients still coming and going.
        const auto stop = churn.between(0ms, 600ms);
        std::thread stopper([&] {
            std::this_thread::sleep_for(stop);  // the moment drawn
            ::kill(audio->pid(), SIGTERM);
        });
        churn.stir(stop + 200ms);
        stopper.join();
        const auto status = audio->waitForExit(test::kHangDeadline);
        ASSERT_EQ(status, 0) << "the audio host ended with " << (status ? std::to_string(*status) : "no end")
                             << " (a negative status is the signal that ended it)";
        EXPECT_TRUE(test::eventually([] { return !hasNode(kClockNode); }, test::kHangDeadline))
            << "the host's clock stayed behind it";
        churn.endClients();
        ASSERT_FALSE(camera->waitForExit(0s).has_value()) << "the camera host ended";

        if (churn.pick(0, 6) == 0) {
            ASSERT_TRUE(pipewire.restartSessionManager(test::kHangDeadline)) << "WirePlumber did not come back";
            ++sessionManagerRestarts;
        }
    }
    std::cout << "churn: the application ran " << applicationRuns << " times, WirePlumber restarted "
              << sessionManagerRestarts << " times" << std::endl;

    // The device still carries sound.
    auto audio = startHost("sorven-audio-host");
    ASSERT_TRUE(audio->waitForEvent("ready", test::kHangDeadline));
    ASSERT_TRUE(test::eventually([] { return hasNode(test::virtualMicrophoneSource); }, test::kHangDeadline));
    const auto loudness = test::playToneThroughTheVirtualMicrophone(
        home.dir.path(), [](const std::function<bool()>& condition, Duration deadline) {
            return test::eventually(condition, deadline);
        });
    EXPECT_GT(loudness.whilePlaying, 0.1) << "the tone did not come through after the churn";
}

}  // namespace
}  // namespace sorven
