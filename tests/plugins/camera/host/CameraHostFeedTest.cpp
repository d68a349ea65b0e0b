// Work in progress, not yet in the build (see the branch report): the
// application's side played by sorven-link --camera-feed with a green clip.
// The plug-in receives the clip (its statistics reach sorven-link) but the
// pictures the client gets are not yet green.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <fstream>

#include "tools/ToolProcess.h"

namespace sorven::camera {
namespace {
using nlohmann::json;
using sorven::test::ToolProcess;
std::string host() { return (sorven::test::binaryDirectory() / "sorven-camera-host").string(); }
int run(const std::vector<std::string>& arguments);  // as in CameraHostTest.cpp
}  // namespace
}  // namespace sorven::camera

namespace sorven::camera {
namespace {

// The application's side played by sorven-link feeding a green 1080p HEVC
// clip; host and sorven-link share a private per-user socket folder.
class CameraHostWithApplication : public ::testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
        ::chmod(dir.path().c_str(), 0700);
        const auto clip = (dir / "green.hevc").string();
        const auto command =
            "ffmpeg -v error -y -f lavfi -i color=c=green:size=1920x1080:rate=30 -frames:v 30 "
            "-pix_fmt yuv420p -c:v libx265 -preset ultrafast "
            "-x265-params keyint=30:bframes=0:open-gop=0:log-level=error '" +
            clip + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << "ffmpeg could not make the clip";
        startLink();
        process = std::make_unique<ToolProcess>(host(), std::vector<std::string>{}, environment());
        ASSERT_TRUE(process->running());
        ASSERT_TRUE(process->waitForEvent("ready", std::chrono::seconds(20)));
    }

    ToolProcess::Environment environment() const { return {{"XDG_RUNTIME_DIR", dir.path().string()}}; }
    void startLink() {
        link = std::make_unique<ToolProcess>(
            (sorven::test::binaryDirectory() / "sorven-link").string(),
            std::vector<std::string>{"--no-usb", "--camera-feed", (dir / "green.hevc").string()}, environment());
        ASSERT_TRUE(link->running());
        ASSERT_TRUE(link->waitForEvent("dalListening", std::chrono::seconds(20)));
    }

    // The colour of the last of `pictures` pictures a client took, shrunk to
    // one RGB pixel.
    std::array<int, 3> lastColour(int pictures) {
        const auto out = (dir / "picture.rgb").string();
        const int status =
            run({"gst-launch-1.0", "-q", "pipewiresrc", "target-object=sorven-camera",
                 "num-buffers=" + std::to_string(pictures), "!", "video/x-raw,format=NV12,width=1920,height=1080", "!",
                 "videoscale", "!", "video/x-raw,width=2,height=2", "!", "videoconvert", "!", "video/x-raw,format=RGB",
                 "!", "multifilesink", "location=" + out});
        EXPECT_EQ(status, 0);
        std::ifstream in(out, std::ios::binary);
        unsigned char rgb[3] = {};
        in.read(reinterpret_cast<char*>(rgb), 3);
        return {rgb[0], rgb[1], rgb[2]};
    }
    static bool green(const std::array<int, 3>& c) { return c[1] > 100 && c[0] < 60 && c[2] < 60; }

    sorven::test::TempDir dir;
    std::unique_ptr<ToolProcess> link;
    std::unique_ptr<ToolProcess> process;
};

TEST_F(CameraHostWithApplication, PicturesTurnGreenAndThePlaceholderReturnsWhenTheApplicationGoes) {
    EXPECT_TRUE(green(lastColour(90)));
    EXPECT_TRUE(link->waitFor(
        [](const json& e) {
            if (e.value("event", "") != "cameraClients") return false;
            for (const auto& client : e["clients"])
                if (client.value("processName", "") == "gst-launch-1.0") return true;
            return false;
        },
        std::chrono::seconds(10)));

    // The application gone, the placeholder is back after just over a second.
    link->stop();
    EXPECT_FALSE(green(lastColour(60)));

    // Back again: a new start, and green pictures.
    startLink();
    EXPECT_TRUE(green(lastColour(120)));
}

}  // namespace
}  // namespace sorven::camera
