// `sorven-timeline record` end to end: real-time synthetic sources through
// the recording manager into a project, read back with ffprobe, our own
// reader and the tool's clip listing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include "kit/media/assets/AssetReader.h"
#include "support/TestSupport.h"
#include "tests/media/assets/MovieWriterSamples.h"
#include "timeline/RecordedPictureStamp.h"
#include "tools/ToolProcess.h"

namespace sorven {
namespace {

const std::string phoneID = "6F1D2C3B-0000-4000-8000-00000000ABCD";

// The tool's standard output; fails the test unless the recording was made
// (a busy machine may make it degraded, exit status 3).
std::string run(const std::string& arguments) {
    const std::string command = std::string(SORVEN_TIMELINE_TOOL) + " " + arguments + " 2>/dev/null";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)) << command;
    return output;
}

std::string lastLine(const std::string& text) {
    std::istringstream lines(text);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    return last;
}

TEST(RecordToolTest, RecordsEachSourceIntoItsMovieOnTheClipClock) {
    test::configureConstantsForTests();
    test::TempDir library;
    const std::filesystem::path package =
        lastLine(run("record --library '" + library.path().string() + "' --seconds 3 --source display_1 --source " +
                     phoneID + "@1.0"));
    ASSERT_TRUE(std::filesystem::is_directory(package)) << package;
    const auto media = package / "Media";

    for (const auto& name : {std::string("cdisplay_1.mp4"), "c" + phoneID + ".mp4"}) {
        SCOPED_TRACE(name);
        const auto probed = test::probe(media / name);
        ASSERT_TRUE(probed.is_object());
        EXPECT_EQ(probed["format"]["tags"]["major_brand"], "qt  ");
        const auto video = test::stream(probed, "video");
        EXPECT_EQ(video["codec_name"], "hevc");
        EXPECT_EQ(video["width"], 1920);
        EXPECT_EQ(video["height"], 1080);
        const auto audio = test::stream(probed, "audio");
        EXPECT_EQ(audio["codec_name"], "aac");
        EXPECT_EQ(audio["channels"], 2);
        EXPECT_EQ(audio["sample_rate"], "44100");
    }
    // The late source's movie starts one second in, with the picture
    // captured one second (30 periods) after the start.
    const auto late = media / ("c" + phoneID + ".mp4");
    EXPECT_NEAR(test::number(test::stream(test::probe(late), "video"), "start_time"), 1.0, 0.15);
    auto reader = AssetReader::make(late, static_cast<std::uint32_t>(PixelFormat::nv12FullRange), MediaTime::zero(),
                                    MediaTime::positiveInfinityTime(), true, false);
    ASSERT_TRUE(reader);
    auto first = (*reader)->copyNextVideoSampleBuffer();
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->presentationTimeStamp().seconds(), 1.0, 0.15);
    EXPECT_EQ(test::recordedPictureStamp(*first->imageBuffer()), 30);

    // The clips follow one another and cover about the three seconds.
    std::istringstream clips(run("clips '" + package.string() + "'"));
    std::string line;
    std::vector<nlohmann::json> listed;
    while (std::getline(clips, line)) listed.push_back(nlohmann::json::parse(line));
    ASSERT_GE(listed.size(), 2u);
    EXPECT_NEAR(listed.front()["startTime"].get<double>(), 0.0, 0.5);
    for (std::size_t i = 1; i < listed.size(); ++i)
        EXPECT_DOUBLE_EQ(listed[i]["startTime"].get<double>(), listed[i - 1]["endTime"].get<double>());
    EXPECT_NEAR(listed.back()["endTime"].get<double>() - listed.front()["startTime"].get<double>(), 3.0, 0.5);

    // Recording the same source again keeps the first movie.
    run("record --package '" + package.string() + "' --seconds 1 --source display_1");
    EXPECT_TRUE(std::filesystem::exists(media / "001_cdisplay_1.mp4"));
    EXPECT_TRUE(std::filesystem::exists(media / "cdisplay_1.mp4"));
}

// The tool stalls for two seconds, as on a machine too busy to run it: the
// pictures it owes meanwhile then come at once, faster than any encoder
// takes them, and the recorder drops most. The recording is still made,
// but reported degraded, with its counts, instead of as a success.
TEST(RecordToolTest, ARecordingThatDroppedPicturesIsReportedDegraded) {
    test::configureConstantsForTests();
    test::TempDir library;
    test::ToolProcess tool(SORVEN_TIMELINE_TOOL,
                           {"record", "--library", library.path().string(), "--seconds", "4", "--source", "display_1"});
    ASSERT_TRUE(tool.running());
    ASSERT_TRUE(tool.waitForErrorText("pictures a source", std::chrono::seconds(60)));
    ::kill(tool.pid(), SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ::kill(tool.pid(), SIGCONT);
    EXPECT_EQ(tool.waitForExit(std::chrono::seconds(120)), 3);

    const auto report = tool.waitFor([](const nlohmann::json& line) { return line.contains("sources"); });
    ASSERT_TRUE(report);
    EXPECT_EQ(report->at("ok"), false);
    EXPECT_EQ(report->at("degraded"), true);
    ASSERT_EQ(report->at("sources").size(), 1u);
    const auto& source = report->at("sources")[0];
    EXPECT_EQ(source.at("id"), "display_1");
    EXPECT_EQ(source.at("pictures"), 120);
    EXPECT_GT(source.at("dropped").get<int>(), 6);
    EXPECT_EQ(source.at("written").get<int>() + source.at("dropped").get<int>(), 120);
    // The movie holds what was written.
    std::filesystem::path movie;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(library.path()))
        if (entry.path().filename() == "cdisplay_1.mp4") movie = entry.path();
    ASSERT_FALSE(movie.empty());
    const auto video = test::stream(test::probe(movie, "-count_frames"), "video");
    EXPECT_EQ(video.value("nb_read_frames", ""), std::to_string(source.at("written").get<int>()));
}

TEST(RecordToolTest, RefusesBadArguments) {
    test::TempDir library;
    for (const std::string arguments :
         {"record --seconds 1 --source display_1", "record --library x --seconds -1 --source a",
          "record --library x --seconds 1", "record --library x --seconds 1 --source a@soon",
          "record --library x --package y --seconds 1 --source a"}) {
        const std::string command = std::string(SORVEN_TIMELINE_TOOL) + " " + arguments + " >/dev/null 2>&1";
        EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 2) << arguments;
    }
}

}  // namespace
}  // namespace sorven
