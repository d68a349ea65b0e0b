// The whole camera path between processes: sorven-link plays the
// application's side (a green 1080p HEVC clip fed to the camera clients),
// sorven-camera-host carries the plug-in's stream to the test run's private
// PipeWire, and GStreamer's pipewiresrc is the camera client. Host and
// sorven-link meet in a private per-user socket folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include "CameraClient.h"
#include "support/SharedClips.h"

namespace sorven::camera {
namespace {

using nlohmann::json;
using sorven::test::ToolProcess;
using Clock = std::chrono::steady_clock;

// The pictures a long-running client writes (their corners): whether the
// newest is green, and when it came.
class PictureLog {
public:
    explicit PictureLog(std::filesystem::path file) : file_(std::move(file)) {}

    // Polls until `done` holds for the newest picture or the time is up.
    bool waitUntil(const std::function<bool(bool green)>& done, std::chrono::seconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (const auto colour = test::newestCorner(file_, seen_)) {
                at_ = Clock::now();
                if (done(test::isGreen(*colour))) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    Clock::time_point lastAt() const { return at_; }

private:
    std::filesystem::path file_;
    std::streamoff seen_ = 0;
    Clock::time_point at_{};
};

// How long a step may take before the test calls it a hang: a busy machine
// stretches every start and every picture by any amount.
constexpr std::chrono::minutes hangDeadline{3};

class CameraHostWithApplication : public ::testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
        ::chmod(dir.path().c_str(), 0700);
        clip_ = sorven::test::sharedClip(
                    "-f lavfi -i color=c=green:size=1920x1080:rate=30 -frames:v 30 -pix_fmt yuv420p -c:v libx265 "
                    "-preset ultrafast -x265-params keyint=30:bframes=0:open-gop=0:log-level=error",
                    "hevc")
                    .string();
        ASSERT_FALSE(clip_.empty()) << "ffmpeg could not make the clip";
        startLink();
        host = std::make_unique<ToolProcess>(test::host(), std::vector<std::string>{}, environment());
        ASSERT_TRUE(host->running());
        ASSERT_TRUE(host->waitForEvent("ready", hangDeadline)) << "the camera host never said it was ready";
    }

    const std::string& clip() const { return clip_; }
    ToolProcess::Environment environment() const { return {{"XDG_RUNTIME_DIR", dir.path().string()}}; }

    void startLink() {
        link =
            std::make_unique<ToolProcess>((sorven::test::binaryDirectory() / "sorven-link").string(),
                                          std::vector<std::string>{"--no-usb", "--camera-feed", clip()}, environment());
        ASSERT_TRUE(link->running());
        ASSERT_TRUE(link->waitForEvent("dalListening", hangDeadline)) << "sorven-link never listened for the plug-in";
    }

    // sorven-link lists a running camera client of that program.
    bool linkReportsClient(const std::string& program) {
        return link
            ->waitFor(
                [&](const json& e) {
                    if (e.value("event", "") != "cameraClients") return false;
                    for (const auto& client : e["clients"])
                        if (client.value("processName", "") == program) return true;
                    return false;
                },
                hangDeadline)
            .has_value();
    }

    sorven::test::TempDir dir;
    std::string clip_;
    std::unique_ptr<ToolProcess> link;
    std::unique_ptr<ToolProcess> host;
};

TEST_F(CameraHostWithApplication, PicturesTurnGreenThePlaceholderReturnsAndARestartBringsThemBack) {
    // One client for the whole story, writing every picture as it comes.
    const auto pictures = dir / "pictures.rgbx";
    ToolProcess consumer("/usr/bin/env", test::client(3000, test::cornerTail(pictures)));
    PictureLog log(pictures);
    // The application lists the client once the plug-in reached it; only
    // then can its pictures be the application's.
    ASSERT_TRUE(linkReportsClient("gst-launch-1.0")) << "sorven-link never listed the camera client";
    ASSERT_TRUE(log.waitUntil([](bool green) { return green; }, hangDeadline))
        << "the client never got a green picture";

    // The application gone: no picture until the last green one is more
    // than a second old, then the placeholder.
    link->stop();
    Clock::time_point lastGreen = log.lastAt();
    ASSERT_TRUE(log.waitUntil(
        [&](bool green) {
            if (green) lastGreen = log.lastAt();
            return !green;
        },
        hangDeadline))
        << "the placeholder never came back";
    // Seen at the client, after the host's, PipeWire's and the client's own
    // delays, which a busy machine stretches by any amount: the second the
    // plug-in waits is checked on its own clock (StreamOutputTest), here
    // only that the placeholder comes back.
    const auto gap = std::chrono::duration<double>(log.lastAt() - lastGreen).count();
    std::cout << "placeholder back " << gap << " s after the last green picture\n";

    // The application back: the plug-in connects again, sends a new start
    // and the pictures turn green again.
    startLink();
    EXPECT_TRUE(linkReportsClient("gst-launch-1.0")) << "sorven-link never listed the camera client again";
    EXPECT_TRUE(log.waitUntil([](bool green) { return green; }, hangDeadline))
        << "the pictures never turned green again";
}

// Clients killed while pictures flow to them, and the application's side
// killed under a running client and started again, round after round: the
// node keeps serving, and every later client gets pictures.
TEST_F(CameraHostWithApplication, EveryClientGetsPicturesAfterClientsAndTheFeedWereKilledMidStream) {
    const auto killed = [](ToolProcess& process) {
        ::kill(process.pid(), SIGKILL);
        return process.waitForExit(std::chrono::seconds(10)).has_value();
    };
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto pictures = dir / ("round-" + std::to_string(round) + ".rgbx");
        ToolProcess consumer("/usr/bin/env", test::client(100000, test::cornerTail(pictures)));
        PictureLog log(pictures);
        ASSERT_TRUE(log.waitUntil([](bool) { return true; }, hangDeadline)) << "a new client got no picture";
        if (round % 2 == 1) {
            // The phone's side gone under a streaming client, and back.
            ASSERT_TRUE(killed(*link));
            ASSERT_TRUE(log.waitUntil([](bool) { return true; }, hangDeadline))
                << "the client got nothing once the feed was gone";
            startLink();
            if (HasFatalFailure()) return;
        }
        // Pictures keep coming, and the client is killed among them.
        ASSERT_TRUE(log.waitUntil([](bool) { return true; }, hangDeadline));
        ASSERT_TRUE(killed(consumer));
    }
    // The last client takes its pictures to its end, the application's green.
    std::array<int, 3> colour{};
    ASSERT_TRUE(sorven::test::eventually(
        [&] {
            colour = test::lastColour(dir.path(), 60);
            return test::isGreen(colour);
        },
        hangDeadline))
        << "last picture " << colour[0] << "," << colour[1] << "," << colour[2];
}

}  // namespace
}  // namespace sorven::camera
