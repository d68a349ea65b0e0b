// The real application with both hosts, on a PipeWire and WirePlumber of
// the test's own and a microphone that plays a tone; the application is
// never restarted. Its sound reaches the virtual microphone when the audio
// host starts after it (the user hears that the virtual microphone is
// missing, then that it is back), comes back when PipeWire, WirePlumber and
// both hosts restart as their user units do (after which the microphone
// controls have their microphones again), and when the audio host alone is
// ended, or crashes, and is started again; the user's pick is still the
// saved one.
//
// What the virtual microphone carries is read from the graph as well as
// from its level: the application's output stream is linked into the
// virtual sink and nothing else is, its capture stream is fed by the tone
// microphone, and the test's recorder is fed by the virtual source alone (a
// recorder whose target is missing records the default source instead).
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/mainwindow/ApplicationUnderTest.h"
#include "app/support/AccessibleApplication.h"
#include "kit/core/BuildInfo.h"
#include "live/capture/ToneThroughTheVirtualMicrophone.h"
#include "support/PipeWireGraph.h"
#include "support/PrivatePipeWire.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::AudioGraph;

constexpr const char* toneMicrophone = "sorven-test-tone-microphone";
constexpr const char* quietMicrophone = "sorven-test-quiet-microphone";

int nodeID(const AudioGraph& graph, const std::string& name, int processID = 0) {
    for (const auto& [id, node] : graph.nodes)
        if (node.name == name && (processID == 0 || node.processID == processID)) return id;
    return -1;
}

// What a desktop's device monitor makes again whenever PipeWire starts: a
// microphone that plays a 440 Hz tone (the one the user picked), and one
// that is silent.
//
// The tone microphone is a loopback whose source side is the microphone,
// fed by a player, rather than PipeWire's own test tone node: that node is
// a driver of the graph that stops ticking for good once it runs out of
// buffers ("audiotestsrc: out of buffers" in the daemon's log), which
// PipeWire 0.3.65 makes happen when a node it drives goes away, such as the
// audio host's, and then every node it drives stays silent. Streams drive
// nothing: here the daemon's own timer drives the graph, as a sound card's
// clock does on a desktop, and goes on ticking whatever comes and goes.
class Microphones {
public:
    explicit Microphones(const fs::path& folder)
        : tone_(folder / "tone.wav"),
          loopback_("/usr/bin/env",
                    {"pw-loopback", "-m", "[MONO]",
                     std::string("--capture-props=media.class=Audio/Sink node.name=") + toneFeed +
                         " node.description=\"Tone Feed\" priority.session=-2000 "
                         "session.suspend-timeout-seconds=0",
                     std::string("--playback-props=media.class=Audio/Source node.name=") + toneMicrophone +
                         " node.description=\"Tone Microphone\" session.suspend-timeout-seconds=0"}) {
        if (!fs::exists(tone_))
            test::shellOutput("sox -n -r 8000 -c 1 -b 16 '" + tone_.string() + "' synth 600 sine 440");
        // Started only once its target is there: a player without one plays
        // into the default sink, the virtual microphone's.
        if (test::eventually([] { return nodeID(AudioGraph::now(), toneFeed) >= 0; }, test::kHangDeadline))
            player_ = std::make_unique<test::ToolProcess>(
                "/usr/bin/env", std::vector<std::string>{"pw-play", "--target", toneFeed, "-P",
                                                         "{ node.dont-reconnect = true }", tone_.string()});
    }

private:
    static constexpr const char* toneFeed = "sorven-test-tone-feed";
    fs::path tone_;
    test::ToolProcess loopback_;
    std::unique_ptr<test::ToolProcess> player_;
    test::StandInDevice quiet_{quietMicrophone,
                               "factory.name=support.null-audio-sink media.class=Audio/Source/Virtual "
                               "audio.position=[MONO] node.description=\"Quiet Microphone\""};
};

std::vector<int> feedersOf(const AudioGraph& graph, int node) {
    std::vector<int> feeders;
    for (const auto& [out, in] : graph.links)
        if (in == node) feeders.push_back(out);
    return feeders;
}

// The newest `count` samples of a 32-bit float mono WAV file still being
// written, and how many it holds; nothing before its data starts.
struct Recording {
    std::size_t total = 0;
    std::vector<float> newest;
};
Recording readNewest(const fs::path& file, std::size_t count) {
    Recording recording;
    std::ifstream in(file, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    const auto data = head.find("data");
    if (data == std::string::npos || data + 8 > head.size()) return recording;
    const std::size_t start = data + 8;
    const std::size_t size = test::recordedBytes(file);
    if (size <= start) return recording;
    recording.total = (size - start) / sizeof(float);
    const std::size_t take = std::min(count, recording.total);
    recording.newest.resize(take);
    in.clear();
    in.seekg(static_cast<std::streamoff>(start + (recording.total - take) * sizeof(float)));
    in.read(reinterpret_cast<char*>(recording.newest.data()), static_cast<std::streamsize>(take * sizeof(float)));
    recording.newest.resize(static_cast<std::size_t>(in.gcount()) / sizeof(float));
    return recording;
}

// Listens to the virtual microphone as another program would, and says
// what keeps the tone from it.
class VirtualMicrophoneListener {
public:
    static constexpr int rate = 48000;

    VirtualMicrophoneListener(fs::path folder, test::ToolProcess::Environment environment, pid_t application)
        : folder_(std::move(folder)), environment_(std::move(environment)), application_(application) {}

    // Empty when the virtual microphone carries the tone the application
    // plays into it from the tone microphone; otherwise what is missing.
    std::string problem() {
        graph_ = AudioGraph::now();
        const int output = nodeID(graph_, "sorven-microphone-output", application_);
        const int input = nodeID(graph_, "sorven-microphone-input", application_);
        const int sink = nodeID(graph_, test::virtualMicrophoneSink);
        const int source = nodeID(graph_, test::virtualMicrophoneSource);
        if (sink < 0 || source < 0) return "the audio host's nodes are not there";
        if (output < 0) return "the application has no output stream";
        const auto intoSink = feedersOf(graph_, sink);
        if (intoSink.empty() || std::any_of(intoSink.begin(), intoSink.end(), [&](int n) { return n != output; }))
            return "the virtual sink is not fed by the application's output stream alone";
        const auto intoInput = feedersOf(graph_, input);
        if (input < 0 || intoInput.empty() ||
            std::any_of(intoInput.begin(), intoInput.end(), [&](int n) { return n != nodeID(graph_, toneMicrophone); }))
            return "the application does not capture the tone microphone";

        // A recorder made for this source, fed by it alone.
        if (recorder_ && (recorderSource_ != source || recorder_->waitForExit(0ms))) recorder_.reset();
        if (!recorder_) {
            file_ = folder_ / ("listened-" + std::to_string(++recordings_) + ".wav");
            recorder_ = std::make_unique<test::ToolProcess>(
                "/usr/bin/env",
                std::vector<std::string>{"pw-record", "--target", test::virtualMicrophoneSource, "--rate",
                                         std::to_string(rate), "--channels", "1", "--format", "f32", file_.string()},
                environment_);
            recorderSource_ = source;
            linkedAt_.reset();
            return "the recorder just started";
        }
        const auto intoRecorder = feedersOf(graph_, recorderNode());
        if (intoRecorder.empty()) return "the recorder is not linked yet";
        if (std::any_of(intoRecorder.begin(), intoRecorder.end(), [&](int n) { return n != source; })) {
            recorder_.reset();  // it fell back to another source
            return "the recorder was linked to another source";
        }
        // Samples recorded since the link was seen: the newest fifth of a
        // second of them must be the tone.
        const auto now = readNewest(file_, rate / 5);
        if (!linkedAt_) linkedAt_ = now.total;
        if (now.total < *linkedAt_ + rate * 3 / 10)
            return "too little recorded since the recorder was linked (" + std::to_string(now.total) + " samples)";
        double sum = 0;
        for (const float s : now.newest) sum += double{s} * s;
        level_ = now.newest.empty() ? 0 : std::sqrt(sum / static_cast<double>(now.newest.size()));
        if (level_ < 0.05) return "silence at the virtual microphone (RMS " + std::to_string(level_) + ")";
        return {};
    }

    const AudioGraph& graph() const { return graph_; }

private:
    int recorderNode() const {
        for (const auto& [id, node] : graph_.nodes)
            if (node.processID == recorder_->pid()) return id;
        return -1;
    }

    fs::path folder_;
    test::ToolProcess::Environment environment_;
    pid_t application_;
    AudioGraph graph_;
    std::unique_ptr<test::ToolProcess> recorder_;
    fs::path file_;
    int recordings_ = 0;
    int recorderSource_ = -1;
    std::optional<std::size_t> linkedAt_;
    double level_ = 0;
};

TEST(SoundComesBackEndToEndTest, TheToneReturnsAfterTheAudioHostAndPipeWireRestartWithoutRestartingTheApplication) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_X11"), "X11");
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_AVAHI"), "avahi");
    SORVEN_REQUIRE_SERVICE(!test::shellOutput("command -v pipewire wireplumber pw-record").empty(), "pipewire");
    test::AccessibleApplication widgets;
    ASSERT_TRUE(widgets.available()) << "no accessibility bus";

    const nlohmann::json picked{{"uniqueID", toneMicrophone}, {"name", "Tone Microphone"}};
    test::ApplicationUnderTest home{{{"forceCapableGPU", true},
                                     {"shouldShowLibraryNotification", false},
                                     {"lastLaunchedVersion", BuildInfo::version()}}};
    {
        const auto settings = home.dir / "config" / "sorven" / "settings.json";
        auto stored = nlohmann::json::parse(test::readFile(settings));
        stored["values"]["selectedAudioDevice"] = picked;
        stored["kinds"]["selectedAudioDevice"] = "json";
        test::writeFile(settings, stored.dump());
    }
    const auto savedChoice = [&] {
        const auto stored =
            nlohmann::json::parse(test::readFile(home.dir / "config" / "sorven" / "settings.json"), nullptr, false);
        return stored.is_object() ? stored["values"].value("selectedAudioDevice", nlohmann::json()) : nlohmann::json();
    };

    test::PrivatePipeWire pipewire(home.dir / "pipewire");
    ASSERT_TRUE(pipewire.start(test::kHangDeadline)) << "the test's own PipeWire did not come up";
    // The test's own tools (pw-dump, pw-cli, pw-record) reach it too.
    ::setenv("PIPEWIRE_RUNTIME_DIR", pipewire.runtimeFolder().c_str(), 1);
    auto environment = home.environment();
    for (const auto& variable : pipewire.clientEnvironment()) environment.push_back(variable);
    const auto startHost = [&](const char* name) {
        return std::make_unique<test::ToolProcess>((test::binaryDirectory() / name).string(),
                                                   std::vector<std::string>{}, environment);
    };
    const auto hasNode = [&](const char* name) { return nodeID(AudioGraph::now(), name) >= 0; };

    auto microphones = std::make_unique<Microphones>(home.dir.path());
    auto camera = startHost("sorven-camera-host");
    const auto launched = std::chrono::steady_clock::now();
    test::ToolProcess app((test::binaryDirectory() / "sorven").string(),
                          {test::newProjectPackage(home.dir / "packs", "sound").string()},
                          widgets.environment(environment));
    ASSERT_FALSE(test::ApplicationUnderTest::waitForMainWindow().empty()) << "the main window did not show";
    VirtualMicrophoneListener listener(home.dir.path(), environment, app.pid());
    std::string why;
    const auto toneBack = [&](Duration within, const char* step) {
        const auto from = std::chrono::steady_clock::now();
        const bool back = test::eventually([&] { return (why = listener.problem()).empty(); }, test::kHangDeadline);
        const auto took = std::chrono::steady_clock::now() - from;
        EXPECT_TRUE(back) << step << ": " << why << "\n" << listener.graph().describe();
        EXPECT_LE(took, within) << step << ": the tone came back only after "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    };

    // 1. The audio host starts 10 s after the application, which has told
    // the user meanwhile that the virtual microphone is missing.
    EXPECT_TRUE(app.waitForErrorText("The virtual microphone is not available", test::kHangDeadline));
    std::this_thread::sleep_until(launched + 10s);  // the scenario's delay, not a wait for an event
    auto audio = startHost("sorven-audio-host");
    ASSERT_TRUE(test::eventually([&] { return hasNode(test::virtualMicrophoneSink); }, test::kHangDeadline))
        << "the audio host's nodes never showed";
    toneBack(test::kHangDeadline, "the audio host started after the application");
    EXPECT_TRUE(app.waitForErrorText("The virtual microphone is available again", test::kHangDeadline));

    // 2. PipeWire restarted, with WirePlumber and both hosts as their units
    // are, and the devices its monitor makes.
    audio.reset();
    camera.reset();
    microphones.reset();
    pipewire.stop();
    ASSERT_TRUE(pipewire.start(test::kHangDeadline)) << "the test's own PipeWire did not come up again";
    const auto restarted = std::chrono::steady_clock::now();
    microphones = std::make_unique<Microphones>(home.dir.path());
    camera = startHost("sorven-camera-host");
    audio = startHost("sorven-audio-host");
    toneBack(10s - (std::chrono::steady_clock::now() - restarted), "PipeWire restarted");
    // The controls have the microphones again: with none, the mute button
    // takes no input.
    EXPECT_TRUE(widgets.waitUntilShowing({"Microphone"}, test::kHangDeadline, [](const test::AccessibleWidget& w) {
        return w.has("enabled");
    })) << "the microphone controls have no microphone after PipeWire restarted";

    // 3. The audio host ended (as its unit stops it) and started again, then
    // crashed (killed outright, in the middle of whatever cycle it was in)
    // and started again.
    for (const int signal : {SIGTERM, SIGKILL}) {
        ::kill(audio->pid(), signal);
        audio.reset();
        ASSERT_TRUE(test::eventually([&] { return !hasNode(test::virtualMicrophoneSink); }, test::kHangDeadline));
        audio = startHost("sorven-audio-host");
        ASSERT_TRUE(test::eventually([&] { return hasNode(test::virtualMicrophoneSink); }, test::kHangDeadline))
            << "the audio host's nodes never showed again";
        toneBack(5s, signal == SIGKILL ? "the audio host crashed and restarted" : "the audio host restarted");
    }

    // The user's pick stayed what was saved; the application never ended.
    EXPECT_EQ(savedChoice(), picked);
    EXPECT_FALSE(app.waitForExit(0ms).has_value()) << "the application ended";
}

}  // namespace
}  // namespace sorven
