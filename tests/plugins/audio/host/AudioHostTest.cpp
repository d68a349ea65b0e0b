// sorven-audio-host run as its own process. Without PipeWire: the self-test
// and its property dump. On a PipeWire of the test's own, which comes and
// goes: both hosts publish their devices again each time it comes back.
// With the test run's private PipeWire: a 440 Hz tone
// played into the sink with pw-play comes back from the source through
// pw-record, as sox measures it; mute and volume set on a node the way
// desktop sound settings do reach the driver and are applied exactly once.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/PrivatePipeWire.h"
#include "tools/ToolProcess.h"

namespace sorven::audio {
namespace {

using nlohmann::json;
using sorven::test::ToolProcess;

std::string host() { return (sorven::test::binaryDirectory() / "sorven-audio-host").string(); }

struct Outcome {
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs a program to its end and collects what it printed.
Outcome run(const std::vector<std::string>& arguments) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    std::vector<char*> argv;
    std::vector<std::string> copies = arguments;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    Outcome outcome;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipe[0], buffer, sizeof buffer)) > 0) outcome.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    if (spawned != 0) return outcome;
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// A number sox's "stat" effect printed after `label`.
double statValue(const std::string& output, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(output, match, std::regex(label + R"(:\s+(-?[0-9.]+))"))) return -1;
    return std::stod(match[1]);
}

TEST(AudioHost, SelfTestDrivesTheTableAndDumpsEveryProperty) {
    const auto outcome = run({host(), "--selftest"});
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const auto report = json::parse(outcome.output, nullptr, false);
    ASSERT_TRUE(report.is_object()) << outcome.output;
    EXPECT_TRUE(report["selftest"]["passed"].get<bool>());
    EXPECT_TRUE(report["selftest"]["loopback"].get<bool>());
    for (const auto& [step, result] : report["selftest"]["steps"].items()) EXPECT_EQ(result, 0) << step;

    std::map<int, json> objects;
    for (const auto& object : report["objects"]) objects[object["id"].get<int>()] = object["properties"];
    EXPECT_EQ(objects.size(), 8u);
    EXPECT_EQ(objects[1]["uidd"], 3);
    EXPECT_EQ(objects[1]["clas"], "aplg");
    const auto& device = objects[3];
    EXPECT_EQ(device.size(), 28u);
    EXPECT_EQ(device["uid "], "SorvenAudio_UID");
    EXPECT_EQ(device["lnam"], "Sorven Audio");
    EXPECT_EQ(device["ownd"], json({4, 5, 6, 8, 9, 10}));
    EXPECT_EQ(device["srnd"]["descriptions"][0]["label"], 1);
    EXPECT_EQ(device["goin"], 0);  // stopped again at the end
    EXPECT_TRUE(device["icon"].get<std::string>().ends_with("/lib/icon.png"));
    EXPECT_EQ(objects[8]["sfmt"]["formatID"], "lpcm");
    EXPECT_EQ(objects[8]["sfmt"]["bytesPerFrame"], 4);
    EXPECT_EQ(objects[4]["sfma"]["sampleRateRange"]["maximum"], 44100.0);
    EXPECT_EQ(objects[5]["lcdv"], 6.0);
    EXPECT_EQ(objects[10]["cscp"], "outp");
}

TEST(AudioHost, MissingPluginIsReported) {
    const auto outcome = run({host(), "--plugin", "/nonexistent/libsorven-audio.so"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.output.find("could not load"), std::string::npos) << outcome.output;
}

TEST(AudioHost, HelpDescribesTheSwitchesAndAWrongOneIsAUsageError) {
    const auto help = run({host(), "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("usage: sorven-audio-host [--plugin PATH] [--selftest] [--help]\n", 0), 0u)
        << help.output;
    EXPECT_NE(help.output.find("--selftest "), std::string::npos) << help.output;
    const auto wrong = run({host(), "--selftest", "--nonsense"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.output.find("unknown option --nonsense"), std::string::npos) << wrong.output;
}

TEST(AudioHost, UserUnitStartsTheHostWithPipeWire) {
    std::ifstream in(SORVEN_AUDIO_HOST_UNIT);
    std::stringstream unit;
    unit << in.rdbuf();
    const auto text = unit.str();
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("WantedBy=pipewire.service"), std::string::npos);
    EXPECT_NE(text.find("BindsTo=pipewire.service"), std::string::npos);
    if (run({"systemd-analyze", "--version"}).status != 0) GTEST_SKIP() << "systemd-analyze not installed";
    // The unit as installed, but starting this build's host.
    sorven::test::TempDir dir;
    ::chmod(dir.path().c_str(), 0700);
    const auto rewritten = std::regex_replace(text, std::regex("ExecStart=.*"), "ExecStart=" + host());
    std::ofstream(dir / "sorven-audio-host.service") << rewritten;
    const auto outcome = run({"env", "XDG_RUNTIME_DIR=" + dir.path().string(), "systemd-analyze", "--user", "verify",
                              "--man=no", (dir / "sorven-audio-host.service").string()});
    EXPECT_EQ(outcome.status, 0) << outcome.output;
}

// Both hosts on a PipeWire and WirePlumber of the test's own, which it
// stops and starts as a desktop restarts them (never the run's shared one).
// Started before PipeWire, the hosts wait for it; each time it comes back
// they publish their nodes again, a recorder gets the tone played into the
// virtual microphone and a camera client gets pictures from the virtual
// camera, and no round leaves descriptors or threads behind. SIGTERM ends a
// waiting host at once.
TEST(AudioHost, BothHostsWaitForPipeWireAndPublishAgainEachTimeItComesBack) {
    using namespace std::chrono_literals;
    SORVEN_REQUIRE_SERVICE(run({"sh", "-c", "command -v pipewire wireplumber pw-record gst-launch-1.0"}).status == 0,
                           "pipewire");
    sorven::test::TempDir dir;
    const auto tone = dir / "tone.wav";
    ASSERT_EQ(
        run({"sox", "-n", "-r", "44100", "-c", "1", tone.string(), "synth", "3", "sine", "440", "vol", "0.5"}).status,
        0);
    sorven::test::PrivatePipeWire pipewire(dir / "pipewire");
    const auto environment = pipewire.clientEnvironment();
    const std::string runtime = "PIPEWIRE_RUNTIME_DIR=" + pipewire.runtimeFolder();
    const auto nodes = [&] { return run({"env", runtime, "pw-cli", "ls", "Node"}).output; };
    const auto published = [&] {
        const auto listed = nodes();
        for (const char* name : {"SorvenAudio_UID.input", "SorvenAudio_UID.output", "sorven-camera"})
            if (listed.find(std::string("node.name = \"") + name + "\"") == std::string::npos) return false;
        return true;
    };

    ToolProcess audio(host(), {}, environment);
    ToolProcess camera((sorven::test::binaryDirectory() / "sorven-camera-host").string(), {}, environment);
    const std::pair<const char*, ToolProcess*> hosts[] = {{"audio", &audio}, {"camera", &camera}};
    for (const auto& [name, process] : hosts) {
        const auto waiting = process->waitForEvent("waiting", 20s);
        ASSERT_TRUE(waiting) << name << " host did not wait for PipeWire";
        EXPECT_NE(waiting->value("what", "").find("PipeWire"), std::string::npos) << *waiting;
    }

    const auto lastEvents = [](const ToolProcess& process) {
        const auto events = process.events();
        std::string text = "\nits last events:";
        for (std::size_t i = events.size() > 12 ? events.size() - 12 : 0; i < events.size(); ++i)
            text += "\n" + events[i].dump();
        return text;
    };
    // What a host holds: its open descriptors and its threads.
    using Holding = std::pair<std::size_t, long>;
    const auto holding = [](const ToolProcess& process) {
        return Holding(sorven::test::openDescriptorCount(process.pid()),
                       sorven::test::statusKiB(process.pid(), "Threads"));
    };
    // What it holds once that has stayed the same for two seconds.
    const auto settled = [&](const ToolProcess& process) -> std::optional<Holding> {
        std::optional<Holding> found;
        sorven::test::eventually(
            [&] {
                const auto now = holding(process);
                if (sorven::test::eventually([&] { return holding(process) != now; }, 2s)) return false;
                found = now;
                return true;
            },
            60s);
        return found;
    };
    // What each host held the first time, once the clients had gone.
    std::map<std::string, Holding> first;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("PipeWire started " + std::to_string(round + 1) + " times");
        std::map<std::string, std::size_t> from;
        for (const auto& [name, process] : hosts) from[name] = process->lineCount();
        ASSERT_TRUE(pipewire.start(std::chrono::minutes(3))) << "the test's own PipeWire did not come up";
        const auto started = std::chrono::steady_clock::now();
        for (const auto& [name, process] : hosts) {
            EXPECT_TRUE(process->waitFor(
                [](const json& e) { return e.value("event", "") == "connected" && e.value("again", false); }, 20s,
                from[name]))
                << name;
            EXPECT_TRUE(process->waitForEvent("ready", 20s, from[name])) << name;
        }
        ASSERT_TRUE(sorven::test::eventually(published, 20s)) << nodes();
        EXPECT_LE(std::chrono::steady_clock::now() - started, 20s);

        // The tone played into the sink comes out of the source.
        const auto recording = dir / ("recording-" + std::to_string(round) + ".wav");
        {
            const auto recordingFrom = audio.lineCount();
            ToolProcess recorder("/usr/bin/pw-record",
                                 {"--target", "SorvenAudio_UID.input", "-P", "{ session.suspend-timeout-seconds = 0 }",
                                  "--rate", "44100", "--channels", "1", recording.string()},
                                 environment);
            EXPECT_TRUE(audio.waitFor(
                [](const json& e) { return e.value("node", "") == "input" && e.value("state", "") == "streaming"; },
                20s, recordingFrom))
                << "nobody records from the source";
            const auto played = run({"env", runtime, "pw-play", "--target", "SorvenAudio_UID.output", "-P",
                                     "{ session.suspend-timeout-seconds = 0 }", tone.string()});
            EXPECT_EQ(played.status, 0) << played.output;
        }
        const auto stat = run({"sox", recording.string(), "-n", "stat"});
        EXPECT_GT(statValue(stat.output, "Maximum amplitude"), 0.4) << stat.output;

        // A camera client takes thirty pictures.
        const auto pictures =
            run({"env", runtime, "timeout", "60", "gst-launch-1.0", "-q", "pipewiresrc", "target-object=sorven-camera",
                 "stream-properties=props,session.suspend-timeout-seconds=0", "num-buffers=30", "!",
                 "video/x-raw,format=NV12,width=1920,height=1080", "!", "fakesink"});
        EXPECT_EQ(pictures.status, 0) << pictures.output;

        // Every round holds no more than the first did, once what the
        // clients left behind has gone.
        for (const auto& [name, process] : hosts) {
            if (round == 0) {
                const auto now = settled(*process);
                ASSERT_TRUE(now) << name << " never settled";
                first[name] = *now;
                continue;
            }
            const Holding most = first[name];
            EXPECT_TRUE(sorven::test::eventually(
                [&, process = process] {
                    const Holding now = holding(*process);
                    return now.first <= most.first && now.second <= most.second;
                },
                60s))
                << name << " holds " << holding(*process).first << " descriptors and " << holding(*process).second
                << " threads, against " << most.first << " and " << most.second << " the first time";
        }

        for (const auto& [name, process] : hosts) from[name] = process->lineCount();
        pipewire.stop();
        for (const auto& [name, process] : hosts) {
            const auto lost = process->waitForEvent("lost", 20s, from[name]);
            ASSERT_TRUE(lost) << name << " did not notice PipeWire going";
            EXPECT_NE(lost->value("what", "").find("lost PipeWire"), std::string::npos) << *lost;
            EXPECT_TRUE(process->waitForEvent("waiting", 20s, from[name])) << name << lastEvents(*process);
            const auto ended = process->waitForExit(0s);
            ASSERT_FALSE(ended) << name << " host ended with " << *ended << lastEvents(*process);
        }
    }

    // Waiting, they still end at once on SIGTERM, and with success.
    for (const auto& [name, process] : hosts) {
        ASSERT_EQ(::kill(process->pid(), SIGTERM), 0);
        EXPECT_EQ(process->waitForExit(10s), 0) << name;
    }
}

class AudioHostOnPipeWire : public ::testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "pipewire");
        ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "1", tone.string(), "synth", "3", "sine", "440", "vol", "0.5"})
                      .status,
                  0);
        process = std::make_unique<ToolProcess>(host(), std::vector<std::string>{});
        ASSERT_TRUE(process->running());
        ASSERT_TRUE(process->waitForEvent("ready", std::chrono::seconds(20)));
        for (const char* node : {"output", "input"}) {
            auto paused = process->waitFor(
                [&](const json& e) { return e.value("node", "") == node && e.value("state", "") == "paused"; },
                std::chrono::seconds(20));
            ASSERT_TRUE(paused) << node;
            ids[node] = (*paused)["id"].get<int>();
        }
        // The session manager restores what an earlier test set on nodes of
        // these names, as it would after a restart on a desktop: start every
        // test from full volume, unmuted. The node shows the new value only
        // after the host has handed it to the driver.
        for (const auto& [node, id] : ids) {
            ASSERT_EQ(run({"wpctl", "set-mute", std::to_string(id), "0"}).status, 0);
            ASSERT_EQ(run({"wpctl", "set-volume", std::to_string(id), "1.0"}).status, 0);
            EXPECT_TRUE(sorven::test::eventually(
                [&, id = id] {
                    return run({"wpctl", "get-volume", std::to_string(id)}).output == "Volume: 1.00\n";
                },
                std::chrono::seconds(20)))
                << node;
        }
    }

    // Plays the tone into the sink while recording the source; the recording's path.
    std::filesystem::path playAndRecord() {
        const auto recording = dir / ("recording-" + std::to_string(++recordings) + ".wav");
        const auto from = process->lineCount();
        ToolProcess recorder("/usr/bin/pw-record", {"--target", "SorvenAudio_UID.input", "--rate", "44100",
                                                    "--channels", "1", recording.string()});
        EXPECT_TRUE(process->waitFor(
            [](const json& e) { return e.value("node", "") == "input" && e.value("state", "") == "streaming"; },
            std::chrono::seconds(20), from))
            << "nobody records from the source";
        const auto played = run({"pw-play", "--target", "SorvenAudio_UID.output", tone.string()});
        EXPECT_EQ(played.status, 0) << played.output;
        const auto stopping = process->lineCount();
        recorder.stop();
        // The next recording starts from a source nobody records from.
        EXPECT_TRUE(process->waitFor(
            [](const json& e) { return e.value("node", "") == "input" && e.value("state", "") == "paused"; },
            std::chrono::seconds(20), stopping));
        return recording;
    }

    // sox's "stat" of a recording, with the silence before and after the tone
    // cut off when `trimmed`, after any further effects.
    std::string stats(const std::filesystem::path& recording, bool trimmed,
                      const std::vector<std::string>& effects = {}) {
        std::vector<std::string> command{"sox", recording.string(), "-n"};
        if (trimmed)
            command.insert(command.end(),
                           {"silence", "1", "0.01", "1%", "reverse", "silence", "1", "0.01", "1%", "reverse"});
        command.insert(command.end(), effects.begin(), effects.end());
        command.push_back("stat");
        const auto outcome = run(command);
        EXPECT_EQ(outcome.status, 0) << outcome.output;
        return outcome.output;
    }

    // Waits for the host to report a control change on `objectID`.
    std::optional<json> controlEvent(int objectID, std::size_t from) {
        return process->waitFor(
            [&](const json& e) { return e.value("event", "") == "control" && e.value("object", 0) == objectID; },
            std::chrono::seconds(20), from);
    }

    sorven::test::TempDir dir;
    std::filesystem::path tone = dir / "tone.wav";
    std::unique_ptr<ToolProcess> process;
    std::map<std::string, int> ids;
    int recordings = 0;
};

TEST_F(AudioHostOnPipeWire, ToneFromTheSinkComesBackFromTheSource) {
    const auto recording = playAndRecord();
    const auto tonePart = stats(recording, true);
    EXPECT_GT(statValue(tonePart, "Length \\(seconds\\)"), 2.5) << tonePart;  // no gap cut it short
    EXPECT_NEAR(statValue(tonePart, "RMS\\s+amplitude"), 0.5 / std::sqrt(2.0), 0.03) << tonePart;
    // The frequency of half-second stretches of the tone. On a loaded machine
    // the graph can miss a deadline anywhere (also between two programs with
    // no host in between), and one discontinuity skews sox's rough estimate
    // of the stretch it falls in; a wrong rate or a resampling fault moves
    // every stretch, by 30 Hz or more for any two common rates. So two
    // clean stretches decide, wherever the misses fell.
    std::vector<double> frequencies;
    for (const char* start : {"0.2", "0.7", "1.2", "1.7", "2.2"})
        frequencies.push_back(statValue(stats(recording, true, {"trim", start, "0.5"}), "Rough\\s+frequency"));
    const auto clean =
        std::count_if(frequencies.begin(), frequencies.end(), [](double f) { return std::abs(f - 440.0) <= 2.0; });
    EXPECT_GE(clean, 2) << ::testing::PrintToString(frequencies);
}

TEST_F(AudioHostOnPipeWire, MutingEitherNodeSilencesWhatIsRecorded) {
    const std::pair<const char*, int> sides[] = {{"input", 6}, {"output", 10}};
    for (auto [node, control] : sides) {
        const auto from = process->lineCount();
        const auto id = std::to_string(ids[node]);
        ASSERT_EQ(run({"wpctl", "set-mute", id, "1"}).status, 0);
        const auto muted = controlEvent(control, from);
        ASSERT_TRUE(muted) << node;
        EXPECT_TRUE((*muted)["muted"].get<bool>());
        // Desktop settings still see the node muted.
        EXPECT_NE(run({"wpctl", "get-volume", id}).output.find("[MUTED]"), std::string::npos);

        const auto silent = stats(playAndRecord(), false);
        EXPECT_EQ(statValue(silent, "Maximum amplitude"), 0.0) << node << "\n" << silent;

        const auto again = process->lineCount();
        ASSERT_EQ(run({"wpctl", "set-mute", id, "0"}).status, 0);
        ASSERT_TRUE(controlEvent(control, again)) << node;
    }
    const auto loud = stats(playAndRecord(), true);
    EXPECT_NEAR(statValue(loud, "RMS\\s+amplitude"), 0.5 / std::sqrt(2.0), 0.03) << loud;
}

TEST_F(AudioHostOnPipeWire, VolumeSetOnTheSourceIsAppliedOnce) {
    const auto from = process->lineCount();
    ASSERT_EQ(run({"pw-cli", "set-param", std::to_string(ids["input"]), "Props", "{ channelVolumes: [ 0.5 ] }"}).status,
              0);
    const auto changed = controlEvent(5, from);
    ASSERT_TRUE(changed);
    EXPECT_EQ((*changed)["volume"], 0.5);
    // Applied by the driver alone: half the tone's 0.5, not a quarter.
    const auto halved = stats(playAndRecord(), true);
    EXPECT_NEAR(statValue(halved, "RMS\\s+amplitude"), 0.25 / std::sqrt(2.0), 0.02) << halved;
}

}  // namespace
}  // namespace sorven::audio
