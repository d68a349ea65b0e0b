// sorven-camera-host run as its own process, with the test run's private
// PipeWire and GStreamer's pipewiresrc as the camera client: with no
// application the client gets the placeholder, stamped 100/3000 s apart;
// the stream starts with the first client and stops with the last.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "CameraClient.h"

namespace sorven::camera {
namespace {

using nlohmann::json;
using sorven::test::ToolProcess;
using test::client;
using test::host;

TEST(CameraHost, MissingPluginIsReported) {
    ToolProcess process(host(), {"--plugin", "/nonexistent/libsorven-camera.so"});
    ASSERT_TRUE(process.running());
    EXPECT_EQ(process.waitForExit(std::chrono::seconds(20)), 1);
    EXPECT_TRUE(process.waitForEvent("error"));
}

TEST(CameraHost, HelpPrintsTheUsageAndAWrongOptionIsAUsageError) {
    ToolProcess help(host(), {"--help"});
    ASSERT_TRUE(help.running());
    EXPECT_EQ(help.waitForExit(std::chrono::seconds(20)), 0);
    EXPECT_TRUE(help.waitForLineContaining("usage: sorven-camera-host [--plugin PATH] [--help]"));
    EXPECT_TRUE(help.waitForLineContaining("--plugin PATH  the camera plug-in"));
    ToolProcess wrong(host(), {"--selftest"});
    ASSERT_TRUE(wrong.running());
    EXPECT_EQ(wrong.waitForExit(std::chrono::seconds(20)), 2);
    EXPECT_TRUE(wrong.waitForErrorText("unknown option --selftest"));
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
    // A client that stays for 150 pictures; every stamp is 100 times its
    // sequence number.
    std::unique_ptr<ToolProcess> consumer = std::make_unique<ToolProcess>("/usr/bin/env", client(150));
    ASSERT_TRUE(
        process->waitFor([](const json& e) { return e.value("state", "") == "streaming"; }, std::chrono::seconds(20)));
    ASSERT_TRUE(sorven::test::eventually([&] { return lastFrames().value("sent", 0) > 0; }, std::chrono::seconds(10)));
    const auto first = lastFrames();
    ASSERT_TRUE(sorven::test::eventually([&] { return lastFrames().value("sent", 0) >= first.value("sent", 0) + 90; },
                                         std::chrono::seconds(20)));
    const auto later = lastFrames();
    EXPECT_EQ(consumer->waitForExit(std::chrono::seconds(30)), 0);

    // Each picture is stamped 100/3000 s after the one before, whatever the
    // machine's load does to when it leaves (the rate is a benchmark's).
    EXPECT_GT(later["sequence"].get<std::int64_t>(), first["sequence"].get<std::int64_t>());
    EXPECT_EQ(first["stamp"].get<std::int64_t>(), 100 * first["sequence"].get<std::int64_t>());
    EXPECT_EQ(later["stamp"].get<std::int64_t>(), 100 * later["sequence"].get<std::int64_t>());

    // The last client gone, the stream stops: the count stays, and the
    // host says what it waits for.
    ASSERT_TRUE(
        process->waitFor([](const json& e) { return e.value("state", "") == "paused"; }, std::chrono::seconds(20)));
    EXPECT_TRUE(sorven::test::eventually(
        [&] { return lastFrames().value("waiting", "").starts_with("a client linked to the node"); },
        std::chrono::seconds(20)))
        << lastFrames().dump();

    // Idle now, and never to be suspended by the session manager, as
    // WirePlumber reads the node: 0.4 crashes when a node it is timing a
    // suspend for goes away first, as a host stopped soon after its last
    // client left does.
    const auto dump = json::parse(sorven::test::shellOutput("pw-dump 2>/dev/null"), nullptr, false);
    std::string timeout = "not set";
    for (const auto& object : dump.is_array() ? dump : json::array()) {
        if (!object.is_object() || object.value("type", "") != "PipeWire:Interface:Node") continue;
        const auto info = object.value("info", json::object());
        const auto props = info.is_object() ? info.value("props", json::object()) : json::object();
        // pw-dump gives a number written as one as a number.
        if (props.is_object() && props.value("node.name", "") == "sorven-camera" &&
            props.contains("session.suspend-timeout-seconds")) {
            const auto& value = props["session.suspend-timeout-seconds"];
            timeout = value.is_string() ? value.get<std::string>() : value.dump();
        }
    }
    EXPECT_EQ(timeout, "0");
}

TEST_F(CameraHostOnPipeWire, EveryNewClientStartsTheStreamAgainAndGetsThePlaceholder) {
    sorven::test::TempDir dir;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The placeholder is a dark blue picture: neither black (what the
        // host shows for a picture it cannot pass on) nor anything else.
        const auto colour = test::lastColour(dir.path(), 30);
        EXPECT_GT(colour[2], colour[0] + 10) << colour[0] << "," << colour[1] << "," << colour[2];
        EXPECT_LT(colour[2], 80);
    }
    // Each client ran the stream once: streaming twice, paused after each.
    auto count = [&](const std::string& state) {
        std::size_t n = 0;
        for (const auto& e : process->events("state")) n += e.value("state", "") == state;
        return n;
    };
    EXPECT_TRUE(sorven::test::eventually([&] { return count("paused") >= 3; }, std::chrono::seconds(20)));
    EXPECT_EQ(count("streaming"), 2u);
}

}  // namespace
}  // namespace sorven::camera
