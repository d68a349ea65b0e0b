// A recorded project replayed by sorven-timeline is heard: the recording's
// 440 Hz microphone tone comes out of the PipeWire sink the replay plays
// into (its default output, named by PIPEWIRE_NODE here), as a recorder on
// that sink's other side takes it down.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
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
    // (A machine too busy for the recorders to keep up makes the tool report
    // the recording as failed; what it wrote still holds the tone.)
    const auto [recorded, output] = replayRun(std::string(SORVEN_TIMELINE_TOOL) + " record --library '" +
                                              dir.path().string() + "' --seconds 2 --source " + replayPhone);
    const std::filesystem::path package = lastLineOf(output);
    ASSERT_TRUE(std::filesystem::exists(package / "Media" / ("c" + replayPhone + ".mp4"))) << recorded << output;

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
    test::ChildProcess recorder({"env", "PIPEWIRE_CONFIG_NAME=client-rt.conf", "pw-record", "--target", speaker.name,
                                 "--rate", "48000", "--channels", "1", "--format", "s16", heard});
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
    EXPECT_GT(*length, 0.75) << stats;
    EXPECT_GT(*amplitude, 0.1) << stats;
    // The tone's frequency from the median time between its rising zero
    // crossings: a click where the test's graph lost a cycle (tiny quanta
    // on a busy machine do that to any client) spoils a period or two, not
    // the tone.
    const auto raw = (dir / "sound.f32").string();
    ASSERT_TRUE(test::run("sox " + sound + " -t f32 " + raw));
    std::vector<float> samples(static_cast<std::size_t>(fileSize(raw)) / sizeof(float));
    std::ifstream(raw, std::ios::binary).read(reinterpret_cast<char*>(samples.data()), samples.size() * sizeof(float));
    std::vector<double> periods;
    double lastCrossing = -1;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (!(samples[i - 1] < 0 && samples[i] >= 0)) continue;
        const double crossing = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
        if (lastCrossing >= 0) periods.push_back(crossing - lastCrossing);
        lastCrossing = crossing;
    }
    ASSERT_GT(periods.size(), 100u);
    std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2), periods.end());
    EXPECT_NEAR(48000 / periods[periods.size() / 2], 440, 2) << stats;
}

}  // namespace
}  // namespace sorven
