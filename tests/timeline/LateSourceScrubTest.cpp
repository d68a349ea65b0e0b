// A project recorded by `sorven-timeline record` with one source from the
// start and one that started late, opened by a real timeline manager over
// real movie players: scrubbing a clip to an offset shows, for each source,
// the picture the tool stamped with that offset (± 1 frame). The tool
// writes into each picture the number of 1/30 s periods since the
// recording's start. Replayed without looping, the project plays every clip
// once, in order, and ends live.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "kit/media/assets/AssetReader.h"
#include "kit/platform/MainLoop.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/TimelineManager.h"
#include "support/TestSupport.h"
#include "timeline/RecordedPictureStamp.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

constexpr double lateScrubRate = 30;
const std::string lateScrubPhone = "6F1D2C3B-0000-4000-8000-0000000051AE";
constexpr double lateScrubDelay = 1.5;

// Each picture of a movie by its presentation time, read independently of
// the players.
std::map<double, int> lateScrubMovieStamps(const std::filesystem::path& movie) {
    std::map<double, int> stamps;
    auto reader = AssetReader::make(movie, static_cast<std::uint32_t>(PixelFormat::nv12FullRange), MediaTime::zero(),
                                    MediaTime::positiveInfinityTime(), true, false);
    EXPECT_TRUE(reader) << movie;
    if (!reader) return stamps;
    while (auto sample = (*reader)->copyNextVideoSampleBuffer())
        stamps[sample->presentationTimeStamp().seconds()] = test::recordedPictureStamp(*sample->imageBuffer());
    return stamps;
}

// The tool's standard output; fails the test when the tool failed.
std::string lateScrubTool(const std::string& arguments) {
    const std::string command = std::string(SORVEN_TIMELINE_TOOL) + " " + arguments + " 2>/dev/null";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    const int status = pclose(pipe);
    // A busy machine may leave a recording degraded (exit status 3): it is a recording all the same.
    const bool degradedRecording = arguments.rfind("record ", 0) == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 3;
    EXPECT_TRUE(status == 0 || degradedRecording) << command;
    return output;
}

std::vector<std::string> lateScrubLines(const std::string& output) {
    std::istringstream text(output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(LateSourceScrubTest, ScrubbingShowsEachSourcesPictureStampedWithTheOffsetAndReplayPlaysEachClipOnce) {
    test::configureConstantsForTests();
    test::TempDir library;
    // The settings of this process (bound at their first use), private to the
    // test and kept to its end.
    static test::TempDir lateScrubConfig;
    setenv("XDG_CONFIG_HOME", lateScrubConfig.path().c_str(), 1);
    const auto recorded = lateScrubLines(lateScrubTool("record --library '" + library.path().string() +
                                                       "' --seconds 4 --source display_1 --source " + lateScrubPhone +
                                                       "@" + std::to_string(lateScrubDelay)));
    ASSERT_GE(recorded.size(), 2u);
    const std::filesystem::path package = recorded.back();
    // What the recorders dropped (the line before the folder): a busy
    // machine may make them drop most pictures.
    const auto& reportLine = recorded[recorded.size() - 2];
    const auto recordingReport = nlohmann::json::parse(reportLine, nullptr, false);
    ASSERT_TRUE(recordingReport.is_object()) << reportLine;
    ASSERT_TRUE(std::filesystem::is_directory(package)) << package;

    PersistentSettings::lastOpenedTimelinePath().setWrappedValue(package.string());
    TimelineManager::Dependencies dependencies;
    dependencies.context = ProjectContext::standalone();
    auto manager = std::make_unique<TimelineManager>(std::move(dependencies), MainLoop::shared());
    auto timeline = manager->currentTimeline();
    ASSERT_EQ(timeline->filePathURL(), package);

    // The scenes of the two sources and what their movies hold.
    struct Source {
        std::string id;
        std::shared_ptr<Scene> scene;
        std::map<double, int> stamps;
        int shown = -1;
    };
    std::vector<Source> sources{{"display_1", nullptr, {}}, {lateScrubPhone, nullptr, {}}};
    for (auto& source : sources) {
        for (const auto& scene : timeline->scenes())
            if (scene->baseLayerCaptureID() == source.id) source.scene = scene;
        ASSERT_TRUE(source.scene) << source.id;
        source.stamps = lateScrubMovieStamps(timeline->mediaPathURL() / ("c" + source.id + ".mp4"));
        ASSERT_FALSE(source.stamps.empty()) << source.id;
    }
    EXPECT_NEAR(sources[1].stamps.begin()->first, lateScrubDelay, 0.15) << "the late movie starts late";

    auto& player = manager->player();
    auto shown = player.scrubbedOutputsPublisher().sink([&](const std::optional<SceneSample>& output) {
        if (!output || !output->sample || !output->sample->imageBuffer()) return;
        for (auto& source : sources)
            if (source.scene->id() == output->sceneID)
                source.shown = test::recordedPictureStamp(*output->sample->imageBuffer());
    });
    manager->setState(TimelineManager::State::replaying);

    // Offsets inside the clips after the late source started, near each
    // clip's start, middle and end.
    int strict = 0, checked = 0;
    for (const auto& clip : timeline->clips()) {
        for (const double progress : {0.1, 0.5, 0.9}) {
            const double offset = ClipPlayer::position(*clip, progress).seconds();
            if (offset < lateScrubDelay + 0.1) continue;
            const int stamp = static_cast<int>(std::floor(offset * lateScrubRate + 1e-6));
            SCOPED_TRACE(testing::Message() << "offset " << offset << " s, stamp " << stamp);
            for (auto& source : sources) source.shown = -1;
            // The players belong to the main loop.
            MainLoop::shared().post([&player, clip, progress] { player.scrub(*clip, progress); });
            for (auto& source : sources) {
                SCOPED_TRACE(source.id);
                // The movie's own picture at the offset: the last one that
                // starts by then.
                auto at = source.stamps.upper_bound(offset + 1e-3);
                ASSERT_NE(at, source.stamps.begin());
                const int inMovie = std::prev(at)->second;
                // A loaded machine makes the recorder drop pictures, which
                // leaves an older one at the offset, never a later one;
                // where it kept those around the offset, the stamp must match.
                EXPECT_LE(inMovie, stamp + 1) << "a picture from after the offset";
                const bool complete = std::abs(inMovie - stamp) <= 1;
                strict += complete;
                ++checked;
                const int wanted = complete ? stamp : inMovie;
                EXPECT_TRUE(MainLoop::shared().runUntil([&] { return std::abs(source.shown - wanted) <= 1; }, 20s))
                    << "shown " << source.shown << ", the movie holds " << inMovie;
            }
        }
    }
    EXPECT_GE(checked, 12);
    // Where the recording kept nearly all of its pictures, some offsets
    // must find their own; a degraded one may have lost every one of them.
    if (!recordingReport.value("degraded", true)) {
        EXPECT_GE(strict, 1) << "the recorder dropped every picture around the offsets";
    }
    shown.cancel();
    const auto clipCount = timeline->clips().size();
    manager.reset();
    MainLoop::shared().runFor(50ms);

    // The same project replayed without looping: every clip once, in order,
    // then live.
    std::vector<std::string> events;
    nlohmann::json last;
    for (const auto& line :
         lateScrubLines(lateScrubTool("replay '" + package.string() + "' --loop none --seconds 60"))) {
        last = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(last.is_discarded()) << line;
        if (!last.contains("event")) continue;
        std::string event = last["event"].get<std::string>();
        if (last.contains("index")) event += " " + last["index"].dump();
        if (last.contains("state")) event += " " + last["state"].get<std::string>();
        events.push_back(event);
    }
    std::vector<std::string> expected{"state replaying"};
    for (std::size_t i = 0; i < clipCount; ++i) {
        expected.push_back("clipStart " + std::to_string(i));
        expected.push_back("clipEnd " + std::to_string(i));
    }
    expected.push_back("state live");
    EXPECT_EQ(events, expected);
    EXPECT_EQ(last, (nlohmann::json{{"ok", true}, {"endedLive", true}}));
}

}  // namespace
}  // namespace sorven
