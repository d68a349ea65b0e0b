// sorven-live's audio routing on the test run's private PipeWire, with a
// stand-in microphone: it reports the router it runs (no virtual microphone
// here, so the microphone waits for a recording), stores the choice and the
// mute setting, and ends cleanly on SIGTERM; with the virtual microphone's
// host running, the muted microphone runs and its levels still move.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "kit/live/capture/PipeWireAudioNodes.h"
#include "kit/platform/DefaultsStore.h"
#include "kit/platform/Uuid.h"
#include "kit/settings/SelectedAudioDevice.h"
#include "kit/settings/UserDefault.h"
#include "support/TestSupport.h"
#include "tests/live/audio/AudioTestSupport.h"

// POSIX leaves it to the program to declare this variable, which holds the environment copied for
// the child below.
extern char** environ;

namespace sorven {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// sorven-live with its standard output on a pipe, read line by line.
class LiveToolProcess {
public:
    LiveToolProcess(const std::vector<std::string>& arguments, const std::filesystem::path& config) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Both pipe ends are close-on-exec, but the copy that dup2 makes does not inherit that
        // flag. The child therefore keeps the pipe as its standard output and loses the two
        // original descriptors at exec.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<std::string> args{(test::binaryDirectory() / "sorven-live").string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of `args`, so this runs only after the last string is
        // added: a later insertion could move the strings and leave the pointers dangling. The
        // same holds for `envp` and `variables`.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The test's own folder goes in first and an inherited XDG_CONFIG_HOME is left out of the
        // copy, so the child finds a single value and keeps its settings apart from the user's.
        std::vector<std::string> variables{"XDG_CONFIG_HOME=" + config.string()};
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("XDG_CONFIG_HOME=")) variables.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its write end. While it stayed open, reading would never reach
        // the end of the output, and the loops that read until line() returns nothing would hang.
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
    }
    ~LiveToolProcess() {
        // terminate() and wait() reset pid_ once they have collected the child, so a positive
        // value means it is still to be ended and reaped, for instance after a failed assertion or
        // a timeout.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_) fclose(out_);
    }

    // The next line of standard output; nothing at its end.
    std::optional<std::string> line() {
        char* text = nullptr;
        std::size_t size = 0;
        // getline allocates the text, which is why it is freed below even when nothing was read.
        // The result keeps its newline, which the JSON parser skips as white space.
        const auto n = out_ ? getline(&text, &size, out_) : -1;
        std::optional<std::string> result;
        if (n >= 0) result = std::string(text, static_cast<std::size_t>(n));
        free(text);
        return result;
    }
    // Sends SIGTERM and returns the exit code (-1 when killed by a signal),
    // giving up after `timeout`.
    int terminate(Duration timeout) {
        kill(pid_, SIGTERM);
        int status = 0;
        // WNOHANG makes each call a poll: it returns 0 while the child runs, and its pid once,
        // when it has exited and `status` is filled in. On a timeout pid_ stays set, so the
        // destructor still kills the child.
        const bool exited = test::eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeout);
        if (!exited) return -2;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
};

// A missing line gives a null value and text that is no JSON gives a discarded one, without an
// exception. Neither is an object, so is_object() catches both cases.
json parsedLine(const std::optional<std::string>& line) { return line ? json::parse(*line, nullptr, false) : json(); }

class SorvenLiveAudioTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "PipeWire");
        nodes = PipeWireAudioNodes::connect();
        ASSERT_TRUE(nodes);
        // The tool is told to use this microphone by name, so the test first waits until the node
        // is visible as a source. Starting earlier could fail merely because PipeWire had not
        // announced it yet.
        ASSERT_TRUE(test::eventually(
            [&] {
                for (const auto& node : nodes->nodes())
                    if (node.name == microphone.name && node.isSource()) return true;
                return false;
            },
            20s));
    }

    std::shared_ptr<PipeWireAudioNodes> nodes;
    // The random suffix keeps this source apart from those of other tests on the same PipeWire, as
    // the nodes are found by name alone.
    test::LoopbackMicrophone microphone{"sorven-live-mic-" + makeUuidString().substr(0, 8)};
    test::TempDir config;
};

TEST_F(SorvenLiveAudioTest, RunsTheRouterWithTheMicrophoneMutedAndEndsOnSIGTERM) {
    LiveToolProcess tool({"--microphone", microphone.name, "--mute"}, config.path());
    const auto started = parsedLine(tool.line());
    ASSERT_TRUE(started.is_object()) << started;
    EXPECT_EQ(started["audio"],
              (json{{"hal", false}, {"microphone", microphone.name}, {"muted", true}, {"microphoneRunning", false}}));

    // The exit code is collected first and the rest of the output read afterwards. Lines already
    // in the pipe survive the process, and the last one before its end is the final report.
    EXPECT_EQ(tool.terminate(20s), 0);
    json finished;
    while (auto line = tool.line()) finished = parsedLine(line);
    EXPECT_EQ(finished["ok"], true) << finished;
    EXPECT_EQ(finished["audio"]["microphone"], microphone.name);
    EXPECT_EQ(finished["audio"]["samples"], 0) << "nothing runs the microphone";

    // The choice and the mute setting are stored as the audio controls store them.
    DefaultsStore stored(config / "sorven" / "settings.json");
    // The fallback here is false, so true can only come from the file that the tool wrote.
    EXPECT_EQ(UserDefault<bool>("audioIsMuted", false, stored).wrappedValue(), true);
    const auto chosen = UserDefault<SelectedAudioDevice>("selectedAudioDevice", std::nullopt, stored).wrappedValue();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->uniqueID, microphone.name);
}

TEST_F(SorvenLiveAudioTest, WithTheVirtualMicrophoneTheMutedMicrophoneRunsAndItsLevelsMove) {
    test::ChildProcess host(std::vector<std::string>{(test::binaryDirectory() / "sorven-audio-host").string()});
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(test::eventually(
        [&] {
            int found = 0;
            for (const auto& node : nodes->nodes())
                found += node.name == "SorvenAudio_UID.output" || node.name == "SorvenAudio_UID.input";
            // Both ends of the virtual microphone must be present before the tool starts, because
            // its first line is expected to report the virtual device already.
            return found == 2;
        },
        20s));
    // The tone lasts 60 seconds, longer than the 30 progress lines the test may read at one a
    // second. It is played into the loopback's sink, and so reaches the tool as the sound of its
    // microphone.
    ASSERT_TRUE(test::run("sox -n -r 44100 -c 1 '" + (config / "tone.wav").string() + "' synth 60 sine 440"));
    test::ChildProcess tone(std::vector<std::string>{"pw-play", "--target", microphone.sinkName(), "--rate", "44100",
                                                     "--channels", "1", (config / "tone.wav").string()});
    LiveToolProcess tool({"--microphone", microphone.name, "--mute"}, config.path());
    const auto started = parsedLine(tool.line());
    ASSERT_TRUE(started.is_object()) << started;
    EXPECT_EQ(started["audio"]["hal"], true);
    EXPECT_EQ(started["audio"]["microphoneRunning"], true);
    EXPECT_EQ(started["audio"]["microphone"], microphone.name);
    // A line a second: wait for the tone on the meter.
    auto hearsTheTone = [](const json& line) {
        // The type is checked before the number is read, so a line without a level counts as
        // silence instead of throwing.
        return line.is_object() && line["audio"]["averagePowerLevel"].is_number() &&
               line["audio"]["averagePowerLevel"].get<double>() > -40;
    };
    json progress;
    // `progress` starts as null, so at least one line is read. The limit of 30 lines ends the loop
    // even if the tone never arrives.
    for (int i = 0; i < 30 && !hearsTheTone(progress); ++i) progress = parsedLine(tool.line());
    EXPECT_TRUE(hearsTheTone(progress)) << "muting silences samples, not the meter: " << progress;
    EXPECT_GT(progress["audio"]["samples"].get<int>(), 0);
    EXPECT_EQ(tool.terminate(20s), 0);
    json finished;
    while (auto line = tool.line()) finished = parsedLine(line);
    EXPECT_EQ(finished["ok"], true) << finished;
}

// The usage error comes from the arguments alone and is checked before the skip, so that half also
// runs without PipeWire. Exit code 2 stands for wrong usage and 1 for a microphone that cannot be
// found.
TEST(SorvenLiveAudioArgumentsTest, AMicrophoneThatIsNoSourceFailsAndAMissingIDIsAUsageError) {
    test::TempDir config;
    LiveToolProcess missingValue({"--microphone"}, config.path());
    EXPECT_EQ(missingValue.wait(), 2);
    if (!std::getenv("SORVEN_TEST_PIPEWIRE")) GTEST_SKIP() << "the unknown microphone needs PipeWire";
    LiveToolProcess unknown({"--microphone", "no-such-source-" + makeUuidString()}, config.path());
    // line() returns nothing only when the output has ended, so this also waits for the tool to
    // give up its standard output before the exit code is collected.
    EXPECT_FALSE(unknown.line()) << "nothing is reported";
    EXPECT_EQ(unknown.wait(), 1);
}

}  // namespace
}  // namespace sorven
