// sorven-live end to end: the stream URL and key stored as the stream sheet
// stores them, a broadcast to the test run's nginx, and nothing the run
// prints carries the key.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "BroadcastTestSupport.h"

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
    const std::string command = "printf '%s\\n' '" + input + "' | env XDG_CONFIG_HOME='" + config.string() + "' " +
                                environment + " '" + tool.string() + "' " + arguments + " 2>&1";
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

TEST(SorvenLiveToolTest, ABroadcastWithAKnownKeyPrintsItNowhere) {
    SORVEN_REQUIRE_SERVICE(test::SharedRtmpServer::available(), "nginx-rtmp (scripts/services/nginx-rtmp.start)");
    SORVEN_REQUIRE_SERVICE(test::envOrNull("SORVEN_TEST_SECRET_SERVICE"),
                           "Secret Service (scripts/services/keyring.start)");
    test::TempDir config;
    const std::string key = test::uniqueStreamName("tool-Key_");

    const ToolRun stored =
        runTool("--stream-url " + test::SharedRtmpServer::url() + " --set-stream-key", key, config.path());
    ASSERT_EQ(stored.exitCode, 0) << stored.output;

    const ToolRun broadcast = runTool("--verbose --broadcast 2", "", config.path());
    ASSERT_EQ(broadcast.exitCode, 0) << broadcast.output;
    EXPECT_NE(broadcast.output.find("\"ok\":true"), std::string::npos) << broadcast.output;
    EXPECT_NE(broadcast.output.find("RTMP status: NetConnection.Connect.Success"), std::string::npos);
    // FFmpeg named the stream in its messages, masked.
    EXPECT_NE(broadcast.output.find("fname = ****"), std::string::npos) << broadcast.output;
    EXPECT_EQ(stored.output.find(key), std::string::npos) << stored.output;
    EXPECT_EQ(broadcast.output.find(key), std::string::npos) << broadcast.output;

    std::optional<nlohmann::json> probe;
    ASSERT_TRUE(test::eventually(
        [&] {
            probe = test::ffprobe(test::SharedRtmpServer::recording(key), "-show_entries stream=codec_name");
            return probe && probe->at("streams").size() == 2;
        },
        20s));
    EXPECT_EQ(probe->at("streams")[0].at("codec_name"), "h264");
    EXPECT_EQ(probe->at("streams")[1].at("codec_name"), "aac");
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
