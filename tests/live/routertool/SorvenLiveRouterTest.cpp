// The live path between processes: phone-sim sends a green 1080p HEVC clip
// as "phone-1" over loopback TCP to sorven-live, whose project shows that
// phone in two scenes; sorven-camera-host carries the program picture to the
// test run's private PipeWire, where GStreamer's pipewiresrc takes 60
// pictures of it. A second phone that calls itself "display_1" is decoded
// but feeds no scene, not even the scene showing the screen of that name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/scenes/Scene.h"
#include "plugins/camera/host/CameraClient.h"
#include "support/SharedClips.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

using nlohmann::json;
using test::ToolProcess;
using namespace std::chrono_literals;

std::shared_ptr<Scene> liveToolScene(const std::string& title, std::optional<Scene::Layer> layer) {
    auto scene = Scene::make(title);
    scene->setBaseLayer(std::move(layer));
    return scene;
}

// The corner colours of the whole pictures written so far.
std::vector<std::array<int, 3>> liveToolCorners(const std::filesystem::path& file) {
    constexpr auto corner = static_cast<std::size_t>(camera::test::cornerBytes);
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::array<int, 3>> colours;
    for (std::size_t at = 0; at + corner <= bytes.size(); at += corner)
        colours.push_back({static_cast<unsigned char>(bytes[at]), static_cast<unsigned char>(bytes[at + 1]),
                           static_cast<unsigned char>(bytes[at + 2])});
    return colours;
}

// The clip's green as it comes out (about 0, 128, 0); the placeholder is a dark blue.
bool liveToolIsGreen(const std::array<int, 3>& c) { return c[1] > 70 && c[0] < 60 && c[2] < 60; }

class SorvenLiveRouterTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
        ::chmod(dir.path().c_str(), 0700);
        clip_ = test::sharedClip(
                    "-f lavfi -i color=c=green:size=1920x1080:rate=30 -frames:v 60 -pix_fmt yuv420p -c:v libx265 "
                    "-preset ultrafast -x265-params keyint=30:bframes=0:open-gop=0:log-level=error",
                    "hevc")
                    .string();
        ASSERT_FALSE(clip_.empty()) << "ffmpeg could not make the clip";

        json scenes = json::array();
        auto phone = NetworkDevice::make("phone-1", "Phone", nullptr);
        for (const char* title : {"First", "Second"})
            scenes.push_back(liveToolScene(title, Scene::Layer::camera(
                                                      std::make_shared<OverlayCamera>(Camera::networkCamera(phone))))
                                 ->toJson());
        scenes.push_back(liveToolScene("Screen", Scene::Layer::screen(std::make_shared<OverlayScreen>(
                                                     ScreenCaptureSessionInputType::display(1))))
                             ->toJson());
        std::ofstream(project()) << scenes.dump();
    }

    const std::string& clip() const { return clip_; }
    std::string project() const { return (dir / "project.json").string(); }
    // No display: the screen scene's source stays silent, so whatever
    // reaches it would have come from a phone.
    ToolProcess::Environment environment() const {
        return {{"XDG_RUNTIME_DIR", dir.path().string()}, {"XDG_CONFIG_HOME", dir.path().string()}, {"DISPLAY", ""}};
    }
    std::unique_ptr<ToolProcess> phone(const std::string& deviceID, int port) {
        return std::make_unique<ToolProcess>(
            (test::binaryDirectory() / "phone-sim").string(),
            std::vector<std::string>{"--device-id", deviceID, "--connect", "127.0.0.1:" + std::to_string(port),
                                     "--hevc", clip(), "--service-type", serviceType},
            environment());
    }

    test::TempDir dir;
    std::string clip_;
    const std::string serviceType = "_slr" + std::to_string(::getpid() % 100000) + "._tcp";
};

TEST_F(SorvenLiveRouterTest, APhoneReachesItsScenesAndTheCameraClientAnImpostorReachesNone) {
    ToolProcess live(
        (test::binaryDirectory() / "sorven-live").string(),
        {"--project", project(), "--seconds", "240", "--port", "0", "--no-usb", "--service-type", serviceType},
        environment());
    const auto listening = live.waitForEvent("listening", 30s);
    ASSERT_TRUE(listening) << "sorven-live did not listen";
    const int port = (*listening)["port"].get<int>();
    ToolProcess host((test::binaryDirectory() / "sorven-camera-host").string(), {}, environment());
    ASSERT_TRUE(host.waitForEvent("ready", 30s));

    auto phone1 = phone("phone-1", port);
    auto showsBothScenes = [](const json& e) {
        return e.value("event", "") == "pictures" && e["scenes"].value("First", 0) > 0 &&
               e["scenes"].value("Second", 0) > 0 && e.value("program", 0) > 0;
    };
    ASSERT_TRUE(live.waitFor(showsBothScenes, 60s)) << "the phone's pictures did not reach both scenes";

    // The client sees the phone once the camera plug-in has a key frame
    // of the program; until then, the placeholder.
    const auto corners = dir / "corners.rgbx";
    ToolProcess client("/usr/bin/env", camera::test::client(3000, camera::test::cornerTail(corners)));
    bool green = false;
    std::size_t seen = 0;
    test::eventually(
        [&] {
            const auto colours = liveToolCorners(corners);
            seen = colours.size();
            green = std::any_of(colours.begin(), colours.end(), liveToolIsGreen);
            return green && seen >= 60;
        },
        90s);
    EXPECT_GE(seen, 60u) << "the camera client got too few pictures";
    EXPECT_TRUE(green) << "the camera client never got the phone's picture";
    client.stop();

    // The impostor alone: its pictures are decoded, and no scene composes.
    phone1->stop();
    auto impostor = phone("display_1", port);
    const auto alone = live.waitFor(
        [](const json& e) {
            return e.value("event", "") == "pictures" && e["phones"].value("display_1", 0) > 0 &&
                   e["phones"].value("phone-1", 0) == 0;
        },
        60s);
    ASSERT_TRUE(alone) << "the impostor's pictures were not decoded on their own";
    // A second later nothing of phone-1 can still be on its way.
    const auto next = live.waitFor(
        [&](const json& e) {
            return e.value("event", "") == "pictures" && e.value("second", 0) > (*alone).value("second", 0);
        },
        10s);
    ASSERT_TRUE(next);
    EXPECT_GT((*next)["phones"].value("display_1", 0), 0);
    EXPECT_TRUE((*next)["scenes"].empty()) << (*next).dump();
}

TEST(SorvenLiveRouterToolTest, AProjectThatIsNotAListOfScenesIsAnError) {
    test::TempDir dir;
    std::ofstream(dir / "broken.json") << R"({"title": "not a list"})";
    for (const auto& file : {dir / "broken.json", dir / "missing.json"}) {
        ToolProcess live((test::binaryDirectory() / "sorven-live").string(),
                         {"--project", file.string(), "--seconds", "5", "--no-usb"},
                         {{"XDG_RUNTIME_DIR", dir.path().string()}, {"XDG_CONFIG_HOME", dir.path().string()}});
        EXPECT_EQ(live.waitForExit(30s), 1);
        EXPECT_EQ(live.events("error").size(), 1u) << file;
    }
}

}  // namespace
}  // namespace sorven
