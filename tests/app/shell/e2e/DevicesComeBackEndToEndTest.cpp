// scripts/run as a user runs it, on a PipeWire and WirePlumber of the
// test's own, which are not there yet when it starts and are then stopped
// and started again three times under it (an update, a user fixing their
// sound, a crash): each time the virtual camera and microphone come back by
// themselves within 20 s, an outside recorder gets the tone played into the
// virtual microphone and a camera reader gets pictures from the virtual
// camera, and the application tells the user that the camera went and that
// it is back. SIGTERM then ends scripts/run, and its hosts while they wait
// for PipeWire.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "kit/core/BuildInfo.h"
#include "support/PipeWireGraph.h"
#include "support/PrivatePipeWire.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::AudioGraph;
using test::ToolProcess;

constexpr const char* cameraNode = "sorven-camera";
constexpr const char* microphoneSink = "SorvenAudio_UID.output";
constexpr const char* microphoneSource = "SorvenAudio_UID.input";

fs::path artifacts() {
    fs::path path = SORVEN_SHELL_ARTIFACTS;
    fs::create_directories(path);
    return path;
}

int nodeID(const AudioGraph& graph, const std::string& name) {
    for (const auto& [id, node] : graph.nodes)
        if (node.name == name) return id;
    return -1;
}

bool devicesPublished() {
    const auto graph = AudioGraph::now();
    return nodeID(graph, cameraNode) >= 0 && nodeID(graph, microphoneSink) >= 0 && nodeID(graph, microphoneSource) >= 0;
}

// The hosts scripts/run started: its children running a host's program.
std::set<pid_t> hostsOf(pid_t script) {
    std::set<pid_t> hosts;
    std::istringstream children(test::shellOutput("pgrep -P " + std::to_string(script)));
    for (pid_t child; children >> child;) {
        std::error_code error;
        const auto program = fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error).filename().string();
        if (program == "sorven-camera-host" || program == "sorven-audio-host") hosts.insert(child);
    }
    return hosts;
}

// The first line of standard error after line `from` holding every one of
// `words`, once there is one.
std::optional<std::string> waitForErrorLine(const ToolProcess& process, std::size_t from,
                                            const std::vector<std::string>& words) {
    std::optional<std::string> found;
    test::eventually(
        [&] {
            const auto lines = process.errorLines();
            for (std::size_t i = from; i < lines.size(); ++i)
                if (std::all_of(words.begin(), words.end(),
                                [&](const std::string& word) { return lines[i].find(word) != std::string::npos; })) {
                    found = lines[i];
                    return true;
                }
            return false;
        },
        test::kHangDeadline);
    return found;
}

std::uintmax_t sizeOf(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : size;
}

// Plays a tone into the virtual microphone's sink while an outside recorder
// records its source, once the recorder is linked to it and gets samples,
// and until a second more came after the tone; the loudest sample recorded.
double toneThroughTheVirtualMicrophone(const fs::path& folder, int round) {
    const auto tone = folder / "tone.wav";
    if (!fs::exists(tone)) test::shellOutput("sox -n -r 44100 -c 1 '" + tone.string() + "' synth 2 sine 440 vol 0.5");
    const auto recording = folder / ("recording-" + std::to_string(round) + ".wav");
    constexpr std::uintmax_t bytesPerSecond = 44100 * 2;
    {
        ToolProcess recorder(
            "/usr/bin/env", {"pw-record", "--target", microphoneSource, "-P", "{ session.suspend-timeout-seconds = 0 }",
                             "--rate", "44100", "--channels", "1", "--format", "s16", recording.string()});
        const bool linked = test::eventually(
            [&] {
                const auto graph = AudioGraph::now();
                const int source = nodeID(graph, microphoneSource);
                for (const auto& [id, node] : graph.nodes)
                    if (node.processID == recorder.pid())
                        return std::find(graph.links.begin(), graph.links.end(), std::pair(source, id)) !=
                               graph.links.end();
                return false;
            },
            test::kHangDeadline);
        EXPECT_TRUE(linked) << "the recorder was never linked to the virtual microphone";
        EXPECT_TRUE(test::eventually([&] { return sizeOf(recording) > bytesPerSecond / 2; }, test::kHangDeadline))
            << "nothing recorded from the virtual microphone";
        test::shellOutput(std::string("pw-play --target ") + microphoneSink +
                          " -P '{ session.suspend-timeout-seconds = 0 }' '" + tone.string() + "'");
        const auto played = sizeOf(recording);
        EXPECT_TRUE(test::eventually([&] { return sizeOf(recording) > played + bytesPerSecond; }, test::kHangDeadline))
            << "the recording stopped growing";
    }
    const auto stat = test::shellOutput("sox '" + recording.string() + "' -n stat 2>&1");
    std::smatch match;
    if (!std::regex_search(stat, match, std::regex(R"(Maximum amplitude:\s+([0-9.]+))"))) return -1;
    return std::stod(match[1]);
}

// A camera reader takes thirty pictures from the virtual camera.
bool picturesFromTheVirtualCamera() {
    return std::system((std::string("timeout 60 gst-launch-1.0 -q pipewiresrc target-object=") + cameraNode +
                        " stream-properties=props,session.suspend-timeout-seconds=0 num-buffers=30 ! "
                        "video/x-raw,format=NV12,width=1920,height=1080 ! fakesink >/dev/null 2>&1")
                           .c_str()) == 0;
}

TEST(DevicesComeBackEndToEndTest, RunsVirtualDevicesComeBackEachTimePipeWireRestarts) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
    SORVEN_REQUIRE_SERVICE(!test::shellOutput("command -v pipewire wireplumber pw-record gst-launch-1.0").empty(),
                           "pipewire");
    test::ApplicationUnderTest home{{{"forceCapableGPU", true},
                                     {"shouldShowLibraryNotification", false},
                                     {"lastLaunchedVersion", BuildInfo::version()}}};
    test::PrivatePipeWire pipewire(home.dir / "pipewire");
    // The test's own tools (pw-dump, pw-record, pw-play, pipewiresrc) reach it too.
    ::setenv("PIPEWIRE_RUNTIME_DIR", pipewire.runtimeFolder().c_str(), 1);
    auto environment = home.environment();
    for (const auto& variable : pipewire.clientEnvironment()) environment.push_back(variable);
    environment.emplace_back("SORVEN_BIN", test::binaryDirectory().string());

    // PipeWire is not there yet: the hosts wait for it.
    ToolProcess script(
        "/usr/bin/env",
        {"bash", SORVEN_SOURCE_DIR "/scripts/run", test::newProjectPackage(home.dir / "packs", "devices").string()},
        environment);
    for (const char* host : {"sorven-camera-host", "sorven-audio-host"})
        EXPECT_TRUE(waitForErrorLine(script, 0, {host, "\"event\":\"waiting\"", "PipeWire"})) << host;
    ASSERT_FALSE(test::ApplicationUnderTest::waitForMainWindow().empty()) << "the main window did not show";
    const auto hosts = hostsOf(script.pid());
    ASSERT_EQ(hosts.size(), 2u) << "scripts/run did not start both hosts";
    EXPECT_TRUE(waitForErrorLine(script, 0, {"The virtual camera and microphone are not available"}));

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round == 0 ? "PipeWire started after scripts/run" : "PipeWire restarted " + std::to_string(round));
        if (round > 0) {
            const auto from = script.errorLines().size();
            pipewire.stop();
            for (const char* host : {"sorven-camera-host", "sorven-audio-host"})
                EXPECT_TRUE(waitForErrorLine(script, from, {host, "lost PipeWire"})) << host;
            const auto gone = waitForErrorLine(script, from, {"The virtual camera", "not available"});
            EXPECT_TRUE(gone) << "the application did not say that the virtual camera went";
            test::screenShot(artifacts() / ("devices-gone-" + std::to_string(round) + ".png"));
        }
        const auto from = script.errorLines().size();
        ASSERT_TRUE(pipewire.start(test::kHangDeadline)) << "the test's own PipeWire did not come up";
        EXPECT_TRUE(test::eventually(devicesPublished, 20s)) << "the virtual devices were not back within 20 s";
        ASSERT_TRUE(test::eventually(devicesPublished, test::kHangDeadline)) << "the virtual devices never came back";
        EXPECT_GT(toneThroughTheVirtualMicrophone(home.dir.path(), round), 0.4)
            << "the recorder did not get the tone from the virtual microphone";
        EXPECT_TRUE(picturesFromTheVirtualCamera()) << "the camera reader got no pictures";
        const auto back = waitForErrorLine(script, from, {"The virtual camera", "available again"});
        EXPECT_TRUE(back) << "the application did not say that the virtual camera is back";
        test::screenShot(artifacts() / ("devices-back-" + std::to_string(round) + ".png"));
        for (const pid_t host : hosts) EXPECT_EQ(::kill(host, 0), 0) << "a host ended; scripts/run starts none again";
    }

    // With the hosts waiting for PipeWire, SIGTERM ends scripts/run, the
    // application first, then the hosts.
    const auto from = script.errorLines().size();
    pipewire.stop();
    for (const char* host : {"sorven-camera-host", "sorven-audio-host"})
        EXPECT_TRUE(waitForErrorLine(script, from, {host, "\"event\":\"waiting\""})) << host;
    ASSERT_EQ(::kill(script.pid(), SIGTERM), 0);
    ASSERT_TRUE(script.waitForExit(test::kHangDeadline)) << "SIGTERM did not end scripts/run";
    for (const pid_t host : hosts) EXPECT_NE(::kill(host, 0), 0) << "host " << host << " was left running";
    for (const auto& line : script.errorLines()) EXPECT_EQ(line.find("killing it"), std::string::npos) << line;
}

}  // namespace
}  // namespace sorven
