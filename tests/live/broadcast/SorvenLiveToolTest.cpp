// sorven-live end to end: the stream URL and key stored as the stream sheet
// stores them, a broadcast to the test run's nginx, nothing the run prints
// carries the key, a broadcast that lost pictures says so, and without a
// keyring the tool says what is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "BroadcastTestSupport.h"
#include "kit/platform/Uuid.h"
#include "support/SilentSecretService.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

struct ToolRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

ToolRun runTool(const std::string& arguments, const std::string& input, const std::filesystem::path& config,
                const std::string& environment = "") {
    const auto tool = test::binaryDirectory() / "sorven-live";
    // `environment` first: it may start with env's own options ("-u NAME").
    const std::string command = "printf '%s\\n' '" + input + "' | env " + environment + " XDG_CONFIG_HOME='" +
                                config.string() + "' '" + tool.string() + "' " + arguments + " 2>&1";
    ToolRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The tool keeps its stream key in one keychain item whatever its settings
// folder, so the tests that store one take turns with every other test that
// touches that item (ctest runs them at once).
TEST(SorvenLiveToolTest, ABroadcastWithAKnownKeyPrintsItNowhere) {
    SORVEN_REQUIRE_SERVICE(test::SharedRtmpServer::available(), "nginx-rtmp (scripts/services/nginx-rtmp.start)");
    SORVEN_REQUIRE_SERVICE(test::envOrNull("SORVEN_TEST_SECRET_SERVICE"),
                           "Secret Service (scripts/services/keyring.start)");
    test::StreamKeyTurn turn;
    test::TempDir config;
    const std::string key = test::uniqueStreamName("tool-Key_");

    const ToolRun stored =
        runTool("--stream-url " + test::SharedRtmpServer::url() + " --set-stream-key", key, config.path());
    ASSERT_EQ(stored.exitCode, 0) << stored.output;

    const ToolRun broadcast = runTool("--verbose --broadcast 4", "", config.path());
    // A machine too busy to send every picture makes the broadcast degraded
    // (exit status 3); it is a broadcast all the same.
    ASSERT_TRUE(broadcast.exitCode == 0 || broadcast.exitCode == 3) << broadcast.output;
    EXPECT_NE(broadcast.output.find(broadcast.exitCode == 0 ? "\"ok\":true" : "\"degraded\":true"), std::string::npos)
        << broadcast.output;
    EXPECT_NE(broadcast.output.find("RTMP status: NetConnection.Connect.Success"), std::string::npos);
    // FFmpeg named the stream in its messages, masked.
    EXPECT_NE(broadcast.output.find("fname = ****"), std::string::npos) << broadcast.output;
    EXPECT_EQ(stored.output.find(key), std::string::npos) << stored.output;
    EXPECT_EQ(broadcast.output.find(key), std::string::npos) << broadcast.output;

    std::optional<nlohmann::json> probe;
    ASSERT_TRUE(test::eventually(
        [&] {
            probe = test::ffprobe(test::SharedRtmpServer::recording(key),
                                  "-show_entries stream=codec_name:format=duration");
            return probe && probe->contains("format") && probe->at("streams").size() == 2;
        },
        20s));
    EXPECT_EQ(probe->at("streams")[0].at("codec_name"), "h264");
    EXPECT_EQ(probe->at("streams")[1].at("codec_name"), "aac");
    // All of it arrived.
    EXPECT_NEAR(std::stod(probe->at("format").at("duration").get<std::string>()), 4.0, 1.0);

    // Here, as the keychain is shared between tests: the tool stalls for a
    // second and a half mid-broadcast, as on a machine too busy to run it,
    // and the pictures due meanwhile are never sent. The broadcast still
    // ends cleanly, but counts what it lost and is degraded, not a success.
    test::ToolProcess live((test::binaryDirectory() / "sorven-live").string(), {"--verbose", "--broadcast", "4"},
                           {{"XDG_CONFIG_HOME", config.path().string()}});
    ASSERT_TRUE(live.running());
    ASSERT_TRUE(live.waitForErrorText("The synthetic program is on air", 30s));
    ::kill(live.pid(), SIGSTOP);
    std::this_thread::sleep_for(1500ms);
    ::kill(live.pid(), SIGCONT);
    EXPECT_EQ(live.waitForExit(60s), 3);
    const auto result = live.waitFor([](const nlohmann::json& line) { return line.contains("picturesSent"); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->at("ok"), false);
    EXPECT_EQ(result->at("degraded"), true);
    const auto due = result->at("pictures").get<int>();
    EXPECT_NEAR(due, 120, 10);
    EXPECT_GE(result->at("picturesDropped").get<int>(), 30);
    EXPECT_EQ(result->at("picturesDropped").get<int>(), due - result->at("picturesSent").get<int>());
}

TEST(SorvenLiveToolTest, AServerThatStopsReadingEndsTheBroadcastAsLostWithinSeconds) {
    SORVEN_REQUIRE_SERVICE(test::SharedRtmpServer::available(), "nginx-rtmp (scripts/services/nginx-rtmp.start)");
    SORVEN_REQUIRE_SERVICE(test::envOrNull("SORVEN_TEST_SECRET_SERVICE"),
                           "Secret Service (scripts/services/keyring.start)");
    // About two seconds of the stream pass, then the server takes nothing more.
    test::StallingRelay relay(test::StallingRelay::portOf(test::SharedRtmpServer::url()), 1'000'000);
    test::StreamKeyTurn turn;
    test::TempDir config;
    const ToolRun stored =
        runTool("--stream-url " + relay.url() + " --set-stream-key", test::uniqueStreamName("stalled"), config.path());
    ASSERT_EQ(stored.exitCode, 0) << stored.output;

    const ToolRun broadcast = runTool("--verbose --broadcast 30", "", config.path());
    const auto exited = std::chrono::steady_clock::now();
    const auto stalled = relay.waitForStall(0s);
    ASSERT_TRUE(stalled) << broadcast.output;
    EXPECT_LT(exited - *stalled, 10s) << broadcast.output;
    EXPECT_EQ(broadcast.exitCode, 1) << broadcast.output;
    EXPECT_NE(broadcast.output.find("\"ok\":false"), std::string::npos) << broadcast.output;
    EXPECT_NE(broadcast.output.find("RTMP status: NetConnection.Connect.Closed"), std::string::npos);
    EXPECT_NE(broadcast.output.find("The broadcast did not arrive in full: the connection closed"), std::string::npos);
}

// A session bus of its own on which no keyring service runs, or can be
// started (the desktop's session policy, no service folders): the tool says
// in words what is missing and how to mend it.
TEST(SorvenLiveToolTest, WithoutAKeyringTheToolSaysWhatIsMissing) {
    test::TempDir dir;
    std::ofstream(dir / "bus.conf") << "<busconfig><type>session</type><listen>unix:path=" << (dir / "bus").string()
                                    << "</listen><policy context=\"default\"><allow send_destination=\"*\" "
                                       "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                       "</policy></busconfig>\n";
    FILE* daemon = ::popen(
        ("dbus-daemon --config-file='" + (dir / "bus.conf").string() + "' --fork --print-pid=1 2>/dev/null").c_str(),
        "r");
    ASSERT_TRUE(daemon);
    long pid = 0;
    const bool started = std::fscanf(daemon, "%ld", &pid) == 1;
    ::pclose(daemon);
    ASSERT_TRUE(started) << "dbus-daemon did not start";
    test::TempDir config;
    const ToolRun run = runTool("--set-stream-key", "a-key", config.path(),
                                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "bus").string());
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("no unlocked Secret Service keyring is available"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("gnome-keyring-daemon --start --components=secrets"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("a-key"), std::string::npos) << run.output;
}

// A keyring that waits for a prompt nobody can answer: the tool gives up
// at the keychain's deadline and says why, instead of waiting for ever.
TEST(SorvenLiveToolTest, AKeyringThatNeverAnswersEndsTheToolAtItsDeadlineInWords) {
    test::SilentSecretService service;
    SORVEN_REQUIRE_SERVICE(service.running(), "a private dbus-daemon with Debian's python3-gi");
    test::TempDir config;
    const auto started = std::chrono::steady_clock::now();
    const ToolRun run =
        runTool("--set-stream-key", "a-key", config.path(), "DBUS_SESSION_BUS_ADDRESS=" + service.address());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("Could not store the stream key in the keychain: the Secret Service did not answer "
                              "in time"),
              std::string::npos)
        << run.output;
    EXPECT_LT(took, 120s) << "a guard for a busy machine: the deadline is 30 s";
    EXPECT_EQ(run.output.find("a-key"), std::string::npos) << run.output;
}

// The processes whose environment carries `mark`: what a run left behind.
std::vector<pid_t> processesMarked(const std::string& mark) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        const std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (environment.find(mark) != std::string::npos) found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// No session bus in the environment: D-Bus would start one of its own
// (dbus-launch, its dbus-daemon and a keyring on it, whose prompt nobody
// answers) that outlives the tool. Nothing is started, and the tool says at
// once what is missing.
TEST(SorvenLiveToolTest, WithoutASessionBusTheToolStartsNoneAndLeavesNothingRunning) {
    test::TempDir config, runtime, out;
    const std::string mark = "SORVEN_LEFTOVER_MARK=" + makeUuidString();
    // An X display is what lets D-Bus start a bus of its own.
    const char* display = std::getenv("DISPLAY");
    // Into a file, not a pipe: whatever it leaves behind may hold a pipe open.
    const std::string command = "printf 'a-key\\n' | timeout 60 env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR='" +
                                runtime.path().string() + "' XDG_CONFIG_HOME='" + config.path().string() + "' " +
                                (display ? "DISPLAY='" + std::string(display) + "' " : std::string()) + mark + " '" +
                                (test::binaryDirectory() / "sorven-live").string() + "' --set-stream-key >'" +
                                (out / "output").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(out / "output");
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << output;
    EXPECT_NE(output.find("there is no desktop session bus (DBUS_SESSION_BUS_ADDRESS is not set)"), std::string::npos)
        << output;
    const auto left = processesMarked(mark);
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
    EXPECT_TRUE(left.empty()) << left.size() << " processes the tool started are still running";
}

TEST(SorvenLiveToolTest, BadArgumentsAreUsageErrors) {
    test::TempDir config;
    for (const char* arguments :
         {"", "--broadcast", "--broadcast 0", "--broadcast 2s", "--broadcast -1", "--stream-url", "--bogus",
          "--project p.json", "--seconds 2", "--project p.json --seconds 2 --broadcast 2",
          "--project p.json --seconds 2 --bind 192.0.2.1", "--project p.json --seconds 2 --port 70000",
          "--stream-url rtmp://127.0.0.1/live --no-usb"}) {
        SCOPED_TRACE(arguments);
        const ToolRun run = runTool(arguments, "", config.path());
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find("usage: sorven-live"), std::string::npos);
    }
}

}  // namespace
}  // namespace sorven
