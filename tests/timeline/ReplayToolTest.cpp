// sorven-timeline replay over real movie players: a package of two clips
// cut from one recording plays each clip once, in order, and ends live.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/SharedClips.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using nlohmann::json;

// The arguments go through a shell, so the caller must quote paths. The error stream is dropped to
// leave only the tool's JSON lines. A line that does not parse is kept as a discarded value for
// the caller to find, and a pipe that cannot be opened gives an empty list.
std::vector<json> runTool(const std::string& arguments) {
    const std::string command = std::string(SORVEN_TIMELINE_TOOL) + " " + arguments + " 2>/dev/null";
    std::vector<json> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return lines;
    std::string out;
    char buffer[1024];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // Called after the output has been read to its end; it waits for the tool to finish.
    pclose(pipe);
    std::size_t start = 0;
    while (start < out.size()) {
        const auto end = out.find('\n', start);
        const auto line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty()) lines.push_back(json::parse(line, nullptr, false));
        // A last line without a newline ends the loop here. In "a\nb" the second search finds
        // nothing and "b" is taken to the end; going on would make `start` npos + 1, which is 0,
        // and read everything again without end.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Also when the movie ends before the last clip does, as a recording whose
// last pictures a loaded recorder dropped: its fragmented movie's length
// (28/30 s in 1/90000 s) falls between two nanoseconds.
TEST(ReplayToolTest, LoopNonePlaysEveryClipOnceInOrderAndEndsLive) {
    struct Case {
        const char* name;
        std::string encoding;
        double lastClipEnd;
    };
    // The plain movie lasts 1.2 s, so its last clip stops at 1.0 s inside the movie. The
    // fragmented one has 28 pictures at 30 per second, 84,000 ticks of 1/90000 s or about 0.933 s,
    // so a clip end at 1.5 s is never reached and the end of the movie has to finish the clip.
    const Case cases[] = {
        {"plain", "testsrc=size=64x48:rate=30:duration=1.2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p", 1.0},
        {"fragmented, shorter than its last clip",
         "testsrc=size=64x48:rate=30 -frames:v 28 -c:v libx264 -preset ultrafast -bf 0 -pix_fmt yuv420p "
         "-video_track_timescale 90000 -movflags frag_keyframe+empty_moov+default_base_moof "
         "-frag_duration 1000000",
         1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        const auto package = dir / "Replay.sorven";
        std::filesystem::create_directories(package / "Media");
        ASSERT_TRUE(test::copySharedClip("-f lavfi -i " + c.encoding, package / "Media" / "cS.mp4"));

        const std::string scene = "11111111-1111-4111-8111-111111111111";
        // Clips differ in id and times but share one container, so both play from the same file.
        auto clip = [&](const std::string& id, double start, double end) {
            json container{{"sceneID", scene}, {"mediaFilename", "cS.mp4"}};
            return json{{"id", id},
                        {"title", "S"},
                        {"startTime", start},
                        {"endTime", end},
                        {"selectedClipContainer", container},
                        {"recordedClipContainers", json::array({container})}};
        };
        // The fixture's scenes (the first has that id), with two clips.
        std::ifstream fixture(std::filesystem::path(SORVEN_TIMELINE_FIXTURES) / "no-clips.json");
        json project = json::parse(fixture);
        // The second clip starts at 0.5 s, exactly where the first ends, so the order of clipEnd 0
        // and clipStart 1 is tested without a gap between them.
        project["clips"] = json::array({clip("AAAAAAAA-0000-4000-8000-000000000001", 0.1, 0.5),
                                        clip("AAAAAAAA-0000-4000-8000-000000000002", 0.5, c.lastClipEnd)});
        project["currentSceneIndex"] = 0;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the tool opens it.
        std::ofstream(package / "proj.data") << project.dump();

        const auto lines = runTool("replay '" + package.string() + "' --loop none --seconds 60");
        std::vector<std::string> events;
        for (const auto& line : lines) {
            ASSERT_FALSE(line.is_discarded());
            // Lines without an "event", such as the closing result, are left out here; the last
            // one is compared on its own below.
            if (line.contains("event")) {
                std::string text = line["event"].get<std::string>();
                if (line.contains("index")) text += " " + line["index"].dump();
                if (line.contains("state")) text += " " + line["state"].get<std::string>();
                events.push_back(text);
            }
        }
        // The whole list is compared, so a clip played twice, a swapped order or an additional
        // event fails too.
        EXPECT_EQ(events, (std::vector<std::string>{"state replaying", "clipStart 0", "clipEnd 0", "clipStart 1",
                                                    "clipEnd 1", "state live"}));
        // Must stop the test, since back() on an empty vector is undefined.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), (json{{"ok", true}, {"endedLive", true}}));
    }
}

}  // namespace
}  // namespace sorven
