// The console tools as a user meets them: help and an unknown option in
// every tool, bad arguments, a port or a
// socket that is taken, a socket folder that is not private, a second runner
// on the first one's socket or another program on it, an export that never
// starts for want of a phone, and a phone reaching the runner over IPv6
// loopback. Each tool runs as its own process; exit statuses, JSON events
// and error output are what is checked; and a project file that is not
// UTF-8 in every command that reads one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LinkToolsFixture.h"
#include "kit/link/camera/UnixSocketNetworkConnection.h"
#include "link/transport/TestBodyBudget.h"

namespace sorven {
namespace {

using nlohmann::json;
using test::LinkToolsTest;
using test::tool;
using test::ToolProcess;

class ToolUsageTest : public LinkToolsTest {};

// A script that will not stop and leaves a child running: once the grace
// is over the child goes with it, so nothing holds the script's output open
// and the test can end instead of reading it for ever.
TEST(ToolProcessTest, AChildLeftByAScriptThatWouldNotStopGoesWithIt) {
    pid_t child = 0;
    {
        ToolProcess script("/bin/sh", {"-c", "trap '' TERM; sleep 600 & echo \"{\\\"child\\\": $!}\"; wait"});
        const auto told = script.waitFor([](const json& line) { return line.contains("child"); });
        ASSERT_TRUE(told) << "the script did not say its child";
        child = told->at("child").get<pid_t>();
        script.stop(std::chrono::milliseconds(200));
    }
    // Gone, or dead and waiting for whoever adopted it to reap it.
    const auto gone = [&] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        return !(stat >> pid >> name >> state) || state == "Z";
    };
    EXPECT_TRUE(test::eventually(gone)) << "the child outlived its script";
}

// Every tool answers --help on standard output with success, and an option
// it does not know with its usage on standard error and the one usage
// status, so a script can tell a wrong call from a failed run.
TEST_F(ToolUsageTest, EveryToolAnswersHelpAndRefusesAnUnknownOptionAlike) {
    for (const char* name : {"sorven-link", "phone-sim", "fake-usbmuxd", "sorven-account", "sorven-capture-probe",
                             "gpu-probe", "sorven-live", "sorven-timeline", "sorven-compose"}) {
        ToolProcess help(tool(name), {"--help"}, environment);
        auto status = help.waitForExit();
        ASSERT_TRUE(status) << name;
        EXPECT_EQ(*status, 0) << name;
        EXPECT_TRUE(help.waitForLineContaining("usage: " + std::string(name), std::chrono::seconds(2)))
            << name << " printed no usage on standard output";

        ToolProcess wrong(tool(name), {"--frobnicate"}, environment);
        status = wrong.waitForExit();
        ASSERT_TRUE(status) << name;
        EXPECT_EQ(*status, 2) << name;
        EXPECT_TRUE(wrong.waitForErrorText("usage: " + std::string(name), std::chrono::seconds(2)))
            << name << " printed no usage on standard error";
    }
}

// Without a display, PipeWire or a video device there is nothing to list:
// the probe says so with an empty list rather than staying silent.
TEST_F(ToolUsageTest, TheCaptureProbeListsNoDevicesAsAnEmptyList) {
    for (const auto& entry : std::filesystem::directory_iterator("/dev"))
        if (entry.path().filename().string().rfind("video", 0) == 0)
            GTEST_SKIP() << "this machine has " << entry.path();
    auto bare = environment;
    bare.insert(bare.end(), {{"DISPLAY", ""}, {"PIPEWIRE_RUNTIME_DIR", (dir / "run").string()}});
    ToolProcess probe(tool("sorven-capture-probe"), {"--list"}, bare);
    auto status = probe.waitForExit(std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    auto list = probe.waitForEvent("devices", std::chrono::seconds(2));
    ASSERT_TRUE(list);
    EXPECT_EQ((*list)["devices"], json::array());
    EXPECT_TRUE(probe.events("device").empty());
}

struct BadArguments {
    const char* tool;
    std::vector<std::string> arguments;
    const char* says;
};

// Every refusal is a usage error (status 2) that names the problem, never a
// crash or an uncaught exception.
TEST_F(ToolUsageTest, BadArgumentsAreUsageErrors) {
    const std::vector<BadArguments> cases{
        {"fake-usbmuxd", {"--socket", "/tmp/x", "--device", "abc"}, "--device takes ID:SERIAL"},
        {"fake-usbmuxd", {"--socket", "/tmp/x", "--map-port", "1:99999"}, "--map-port takes FROM:TO"},
        {"fake-usbmuxd", {"--socket"}, "--socket needs a value"},
        {"fake-usbmuxd", {"--frobnicate", "1"}, "unknown option --frobnicate"},
        {"fake-usbmuxd", {}, "--socket is required"},
        {"phone-sim", {"--device-id", "p", "--connect", "10.1.2.3:5000"}, "only loopback addresses are allowed"},
        {"phone-sim", {"--device-id", "p", "--connect", "127.0.0.1:70000"}, "port 70000 is above 65535"},
        {"phone-sim", {"--device-id", "p", "--connect", "localhost"}, "expected HOST:PORT"},
        {"phone-sim", {"--device-id", "p", "--connect", "::1:5000"}, "in brackets"},
        {"phone-sim", {"--device-id", "p", "--usb", "--usb-port", "70000"}, "port 70000 is above 65535"},
        {"sorven-link", {"--port", "70000"}, "port 70000 is above 65535"},
        {"sorven-link", {"--port", "x"}, "bad port"},
        {"sorven-link", {"--bind", "10.0.0.1"}, "loopback address"},
    };
    for (const auto& c : cases) {
        ToolProcess process(tool(c.tool), c.arguments, environment);
        auto status = process.waitForExit();
        ASSERT_TRUE(status) << c.tool << " " << c.says;
        EXPECT_EQ(*status, 2) << c.tool << " " << c.says;
        EXPECT_TRUE(process.waitForErrorText(c.says, std::chrono::seconds(2))) << c.tool << ": " << c.says;
        EXPECT_TRUE(process.waitForErrorText("usage:", std::chrono::seconds(2))) << c.tool;
    }
}

// A project file that is not UTF-8 put the parser's error text, bytes and
// all, into the tools' JSON, whose writing then threw and ended the tool
// with SIGABRT. Every command that reads a project (a package, or a scene
// list) ends with the error in JSON instead, every line of it readable.
TEST_F(ToolUsageTest, EveryCommandThatReadsAProjectSaysInJsonThatOneWhichIsNotUtf8CannotBeRead) {
    const std::string notUtf8 = "{\"scenes\": \"\xFF\xFE\xFD";
    const auto package = dir / "Bad.sorven";
    std::filesystem::create_directories(package);
    std::ofstream(package / "proj.data", std::ios::binary) << notUtf8;
    const auto scenes = dir / "bad-scenes.json";
    std::ofstream(scenes, std::ios::binary) << notUtf8;
    const std::string out = (dir / "out").string();
    const std::string movie = (dir / "out.mp4").string();
    const std::string liveSocket = (dir / "run" / "live.socket").string();
    // (sorven-live --export reads its package only once a phone's pictures
    // flow, and says so through the same writer as its other lines.)

    const std::vector<std::pair<const char*, std::vector<std::string>>> commands{
        {"sorven-timeline", {"dump", package}},
        {"sorven-timeline", {"clips", package}},
        {"sorven-timeline", {"delete-all-clips", package}},
        {"sorven-timeline", {"delete-all-clips", "--recordings", package}},
        {"sorven-timeline", {"replay", package, "--seconds", "1"}},
        {"sorven-timeline", {"save-loop", package, "--count", "1"}},
        {"sorven-timeline", {"record", "--package", package, "--seconds", "1", "--source", "phone-1"}},
        {"sorven-timeline", {"filmstrip", package, "--out", out}},
        {"sorven-timeline", {"export", package, movie}},
        {"sorven-timeline", {"export", package, movie, "--clip", "0"}},
        {"sorven-live", {"--project", scenes, "--seconds", "1", "--port", "0", "--no-usb", "--socket", liveSocket}},
        {"sorven-capture-probe", {"--project", scenes, "--seconds", "1"}},
    };
    for (const auto& [name, arguments] : commands) {
        std::string call = name;
        for (const auto& argument : arguments) call += " " + argument;
        SCOPED_TRACE(call);
        ToolProcess process(tool(name), arguments, environment);
        const auto status = process.waitForExit(std::chrono::minutes(2));
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 1) << "(-" << SIGABRT << ": SIGABRT)";
        // Its standard output is read on, after the end, until the error.
        EXPECT_TRUE(process.waitFor([](const json& line) { return line.contains("error") || line.contains("message"); },
                                    std::chrono::seconds(10)))
            << "no error in its JSON";
        EXPECT_EQ(process.events().size(), process.lineCount()) << "a line of its output is not JSON";
        EXPECT_FALSE(std::filesystem::exists(movie));
    }
}

TEST_F(ToolUsageTest, APortInUseEndsTheRunnerWithAnErrorEvent) {
    ASSERT_NO_FATAL_FAILURE(startLink({"--no-usb"}));
    ToolProcess second(tool("sorven-link"),
                       {"--no-usb", "--port", std::to_string(port), "--socket", (dir / "run" / "other.socket").string(),
                        "--service-type", serviceType},
                       environment);
    auto status = second.waitForExit(std::chrono::seconds(20));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    auto error = second.waitForEvent("error", std::chrono::seconds(2));
    ASSERT_TRUE(error);
    EXPECT_NE((*error)["message"].get<std::string>().find("Address already in use"), std::string::npos) << *error;
    // It removed the camera socket it had opened before it gave up.
    EXPECT_FALSE(std::filesystem::exists(dir / "run" / "other.socket"));
}

TEST_F(ToolUsageTest, ASocketFolderThatIsNotPrivateIsRefusedNamingTheRule) {
    auto folder = dir / "run" / "shared";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    socketPath = (folder / "camera.socket").string();
    ASSERT_NO_FATAL_FAILURE(startLink({"--no-usb"}, false));
    auto status = link->waitForExit(std::chrono::seconds(20));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    auto error = link->waitForEvent("error", std::chrono::seconds(2));
    ASSERT_TRUE(error);
    const auto message = (*error)["message"].get<std::string>();
    EXPECT_NE(message.find(folder.string()), std::string::npos) << message;
    EXPECT_NE(message.find("mode 0700"), std::string::npos) << message;
    // The socket is announced only once it exists; here it never did.
    EXPECT_TRUE(link->events("dalListening").empty());
}

TEST_F(ToolUsageTest, ASecondRunnerLeavesTheSocketToTheFirstWhichKeepsServing) {
    ASSERT_NO_FATAL_FAILURE(startLink({"--no-usb"}, false));
    ASSERT_TRUE(link->waitForEvent("dalListening"));

    ToolProcess second(tool("sorven-link"), {"--no-usb", "--socket", socketPath, "--service-type", serviceType},
                       environment);
    auto status = second.waitForExit(std::chrono::seconds(20));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    auto error = second.waitForEvent("error", std::chrono::seconds(2));
    ASSERT_TRUE(error);
    EXPECT_NE((*error)["message"].get<std::string>().find("another instance"), std::string::npos) << *error;

    // The first still has its socket and serves a camera client on it.
    auto client = UnixSocketNetworkConnection::make(socketPath, test::bodyBudget());
    ASSERT_TRUE(test::eventually([&] { return client->isConnected(); }, std::chrono::seconds(10)));
    client->send(DALMessage("CallApp", DALMessage::Command::start));
    EXPECT_TRUE(link->waitForEvent("cameraClientStarted"));
    client.reset();

    // An orderly end takes the socket away.
    link->tell("quit");
    auto firstStatus = link->waitForExit(std::chrono::seconds(20));
    ASSERT_TRUE(firstStatus);
    EXPECT_EQ(*firstStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

// A program that is not a camera listener holding the socket's path (it
// takes connections and says nothing) is not taken for a first runner.
TEST_F(ToolUsageTest, AnotherProgramOnTheSocketIsNamedForWhatItIs) {
    std::filesystem::create_directories(std::filesystem::path(socketPath).parent_path());
    ::chmod(std::filesystem::path(socketPath).parent_path().c_str(), 0700);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 16), 0);
    ToolProcess link(tool("sorven-link"), {"--no-usb", "--socket", socketPath, "--service-type", serviceType},
                     environment);
    const auto status = link.waitForExit(std::chrono::seconds(60));
    ::close(listening);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    const auto error = link.waitForEvent("error", std::chrono::seconds(2));
    ASSERT_TRUE(error);
    const auto message = (*error)["message"].get<std::string>();
    EXPECT_NE(
        message.find("another program, which does not answer as a camera listener, is listening on " + socketPath),
        std::string::npos)
        << message;
    EXPECT_EQ(message.find("another instance"), std::string::npos) << message;
}

// Without a phone the program gets no picture, so an export asked of the
// runner never starts: the run fails and says why, in the export's line
// and in an error line.
TEST_F(ToolUsageTest, AnExportThatNeverStartsForWantOfAPhoneSaysSo) {
    const auto movie = dir / "clip.mp4";
    ToolProcess live(tool("sorven-live"),
                     {"--project", SORVEN_SOURCE_DIR "/tools/examples/phone-project.json", "--seconds", "2", "--port",
                      "0", "--no-usb", "--socket", socketPath, "--service-type", serviceType, "--export",
                      (dir / "Project.sorven").string(), movie.string()},
                     environment);
    const auto status = live.waitForExit(std::chrono::minutes(5));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 1);
    const std::string why = "no phone sent a picture in the 2 s the scenes ran";
    const auto exported = live.waitForEvent("export", std::chrono::seconds(10));
    ASSERT_TRUE(exported) << "no export line";
    EXPECT_EQ(exported->value("ok", true), false) << *exported;
    EXPECT_EQ(exported->value("error", ""), "The export did not start.") << *exported;
    EXPECT_EQ(exported->value("reason", ""), why) << *exported;
    const auto error = live.waitForEvent("error", std::chrono::seconds(10));
    ASSERT_TRUE(error) << "no error line";
    EXPECT_EQ(error->value("message", ""), why) << *error;
    EXPECT_FALSE(std::filesystem::exists(movie));
}

TEST_F(ToolUsageTest, APhoneReachesTheRunnerOverIPv6Loopback) {
    ASSERT_NO_FATAL_FAILURE(startLink({"--no-usb", "--bind", "::1"}));
    auto phone = startPhone({"--device-id", "v6-phone", "--connect", "[::1]:" + std::to_string(port)});
    EXPECT_TRUE(link->waitFor([](const json& e) { return phonesAre(e, "v6-phone", {"tcp"}); }));
    EXPECT_TRUE(phone->events("error").empty());
}

}  // namespace
}  // namespace sorven
