// sorven-camera-host run as its own process, with the test run's private
// PipeWire and GStreamer's pipewiresrc as the camera client: with no
// application the client gets the placeholder, stamped 100/3000 s apart, at
// 30 pictures a second; the stream starts with the first client and stops
// with the last.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/ToolProcess.h"

namespace sorven::camera {
namespace {

using nlohmann::json;
using sorven::test::ToolProcess;

std::string host() { return (sorven::test::binaryDirectory() / "sorven-camera-host").string(); }

// Runs a program to its end; its exit status, or -1.
int run(const std::vector<std::string>& arguments) {
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A client that takes `pictures` NV12 1920x1080 pictures from the node.
std::vector<std::string> client(int pictures) {
    return {"gst-launch-1.0",
            "-q",
            "pipewiresrc",
            "target-object=sorven-camera",
            "num-buffers=" + std::to_string(pictures),
            "!",
            "video/x-raw,format=NV12,width=1920,height=1080",
            "!",
            "fakesink"};
}

TEST(CameraHost, MissingPluginIsReported) {
    ToolProcess process(host(), {"--plugin", "/nonexistent/libsorven-camera.so"});
    ASSERT_TRUE(process.running());
    EXPECT_EQ(process.waitForExit(std::chrono::seconds(20)), 1);
    EXPECT_TRUE(process.waitForEvent("error", std::chrono::seconds(1)));
}

TEST(CameraHost, UserUnitStartsTheHostWithPipeWire) {
    std::ifstream in(SORVEN_CAMERA_HOST_UNIT);
    std::stringstream unit;
    unit << in.rdbuf();
    EXPECT_NE(unit.str().find("WantedBy=pipewire.service"), std::string::npos);
    EXPECT_NE(unit.str().find("BindsTo=pipewire.service"), std::string::npos);
    EXPECT_NE(unit.str().find("/sorven-camera-host"), std::string::npos);
}

class CameraHostOnPipeWire : public ::testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
        process = std::make_unique<ToolProcess>(host(), std::vector<std::string>{});
        ASSERT_TRUE(process->running());
        ASSERT_TRUE(process->waitForEvent("ready", std::chrono::seconds(20)));
    }

    // The host's last "frames" report.
    json lastFrames() {
        json last = json::object();
        for (const auto& e : process->events())
            if (e.value("event", "") == "frames") last = e;
        return last;
    }

    std::unique_ptr<ToolProcess> process;
};

TEST_F(CameraHostOnPipeWire, AClientGetsThePlaceholderStampedAtThirtyPicturesASecond) {
    // A client that stays five seconds: the host's count over its run gives
    // the rate; the last stamp is 100 times the last sequence number.
    std::unique_ptr<ToolProcess> consumer = std::make_unique<ToolProcess>("/usr/bin/env", client(150));
    ASSERT_TRUE(
        process->waitFor([](const json& e) { return e.value("state", "") == "streaming"; }, std::chrono::seconds(20)));
    ASSERT_TRUE(sorven::test::eventually([&] { return lastFrames().value("sent", 0) > 0; }, std::chrono::seconds(10)));
    const auto first = lastFrames();
    ASSERT_TRUE(sorven::test::eventually([&] { return lastFrames().value("sent", 0) >= first.value("sent", 0) + 90; },
                                         std::chrono::seconds(20)));
    const auto later = lastFrames();
    EXPECT_EQ(consumer->waitForExit(std::chrono::seconds(30)), 0);

    // Pictures passed on between two reports, over the host's own clock.
    const double seconds = static_cast<double>(later["at"].get<std::int64_t>() - first["at"].get<std::int64_t>()) / 1e9;
    const double sent = static_cast<double>(later["sent"].get<std::uint64_t>() - first["sent"].get<std::uint64_t>());
    EXPECT_NEAR(sent / seconds, 30.0, 1.0);
    EXPECT_EQ(later["stamp"].get<std::int64_t>(), 100 * later["sequence"].get<std::int64_t>());

    // The last client gone, the stream stops: the count stays.
    ASSERT_TRUE(
        process->waitFor([](const json& e) { return e.value("state", "") == "paused"; }, std::chrono::seconds(20)));
}

TEST_F(CameraHostOnPipeWire, EveryNewClientStartsTheStreamAgain) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(run(client(30)), 0);
    }
}

}  // namespace
}  // namespace sorven::camera
