// A recorded project replayed by sorven-timeline is heard: the recording's
// 440 Hz microphone tone comes out of the PipeWire sink the replay plays
// into, as a recorder on that sink's other side takes it down.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "kit/live/capture/PipeWireAudioNodes.h"
#include "kit/platform/Uuid.h"
#include "support/TestSupport.h"
#include "tests/live/audio/AudioTestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

const std::string replayPhone = "6F1D2C3B-0000-4000-8000-00000000ABCD";

// Standard output and error of a command line, and whether it exited with 0.
std::pair<bool, std::string> replayRun(const std::string& command) {
    std::string text;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return {false, text};
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, n);
    return {pclose(pipe) == 0, text};
}

std::string lastLineOf(const std::string& text) {
    auto end = text.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    auto start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

std::optional<double> soxStat(const std::string& stats, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(stats, match, std::regex(label + R"(:\s+(-?[0-9.]+))"))) return std::nullopt;
    return std::stod(match[1]);
}

off_t fileSize(const std::string& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_size : 0;
}

TEST(ReplaySoundTest, TheRecordedToneIsHeardFromTheDefaultOutput) {
    SORVEN_REQUIRE_SERVICE(std::getenv("SORVEN_TEST_PIPEWIRE"), "PipeWire");
    test::TempDir dir;
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);

    // Two seconds of one phone source, with the microphone's tone.
    const auto [recorded, output] = replayRun(std::string(SORVEN_TIMELINE_TOOL) + " record --library '" +
                                              dir.path().string() + "' --seconds 2 --source " + replayPhone);
    ASSERT_TRUE(recorded) << output;
    const std::filesystem::path package = lastLineOf(output);
    ASSERT_TRUE(std::filesystem::exists(package / "proj.data")) << output;

    // The output the replay plays into (its default output here), and a
    // recorder on what comes out of it.
    test::LoopbackMicrophone speaker("replay-out-" + makeUuidString().substr(0, 8));
    auto nodes = PipeWireAudioNodes::connect();
    ASSERT_TRUE(test::eventually(
        [&] {
            bool sink = false, source = false;
            for (const auto& node : nodes->nodes()) {
                sink = sink || node.name == speaker.sinkName();
                source = source || node.name == speaker.name;
            }
            return sink && source;
        },
        20s));
    const auto heard = (dir / "heard.wav").string();
    test::ChildProcess recorder(
        {"pw-record", "--target", speaker.name, "--rate", "48000", "--channels", "1", "--format", "s16", heard});
    ASSERT_TRUE(recorder.started());
    // Linked and taking samples: the file grows past its header.
    ASSERT_TRUE(test::eventually([&] { return fileSize(heard) > 4096; }, 20s));

    const auto [replayed, log] = replayRun("PIPEWIRE_NODE=" + speaker.sinkName() + " " + SORVEN_TIMELINE_TOOL +
                                           " replay '" + package.string() + "' --loop none --seconds 60");
    ASSERT_TRUE(replayed) << log;
    EXPECT_NE(lastLineOf(log).find("\"endedLive\":true"), std::string::npos) << log;
    recorder.stop();

    // The sound, without the silence before and after it.
    const auto sound = (dir / "sound.wav").string();
    ASSERT_TRUE(test::run("sox -q " + heard + " " + sound + " silence 1 0.01 2% reverse silence 1 0.01 2% reverse"));
    const auto [analysed, stats] = replayRun("sox " + sound + " -n stat");
    ASSERT_TRUE(analysed) << stats;
    const auto length = soxStat(stats, "Length \\(seconds\\)");
    const auto amplitude = soxStat(stats, "Maximum amplitude");
    ASSERT_TRUE(length && amplitude) << stats;
    EXPECT_GT(*length, 1.0) << stats;
    EXPECT_GT(*amplitude, 0.1) << stats;
    // The frequency of each quarter second: a click where a machine too busy
    // to keep up made the sound skip throws one quarter off, not the tone.
    std::vector<double> frequencies;
    for (double from = 0; from + 0.25 <= *length; from += 0.25) {
        const auto [ok, quarter] = replayRun("sox " + sound + " -n trim " + std::to_string(from) + " 0.25 stat");
        if (auto frequency = soxStat(quarter, "Rough\\s+frequency"); ok && frequency) frequencies.push_back(*frequency);
    }
    ASSERT_FALSE(frequencies.empty());
    std::sort(frequencies.begin(), frequencies.end());
    EXPECT_NEAR(frequencies[frequencies.size() / 2], 440, 2) << stats;
}

}  // namespace
}  // namespace sorven
