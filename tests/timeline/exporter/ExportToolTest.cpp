// `sorven-timeline export` end to end: a clip and the whole timeline of a
// saved project, a usage error, a movie the writer cannot finish (the
// file-size limit of the shell makes every write past it fail), and a
// recording that is a named pipe (also for `filmstrip`) or is reached
// through a symbolic link.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "ExportTestSupport.h"
#include "kit/timeline/ExportWorkFiles.h"

namespace sorven {
namespace {

class ExportToolTest : public testing::Test {
protected:
    void SetUp() override {
        SORVEN_REQUIRE_EXPORT_GPU();
        project = std::make_unique<test::ProjectFolder>(std::vector<std::shared_ptr<Scene>>{camera});
        test::makeRecording(project->media() / "c1.mp4", 2.5, true, "160x90");
        project->timeline->setClips(
            {test::recordedClip(*camera, 0, 1, "c1.mp4"), test::recordedClip(*camera, 1, 2, "c1.mp4")});
        ASSERT_FALSE(ProjectFileWriter::save(*project->timeline));
    }

    test::ExportCommandResult tool(const std::string& arguments, const std::string& prefix = "") {
        return test::exportRun(prefix + "XDG_DATA_HOME=" + test::quoted(project->root / "data") + " " +
                               SORVEN_TIMELINE_TOOL + " export " + arguments + " 2>/dev/null");
    }

    std::string package() const { return test::quoted(*project->timeline->filePathURL()); }

    std::shared_ptr<Scene> camera = test::cameraScene(Camera::noCamera());
    std::unique_ptr<test::ProjectFolder> project;
};

TEST_F(ExportToolTest, ExportsAClipOrTheTimelineAndSaysWhere) {
    const auto clipMovie = project->root / "clip.mp4";
    auto run = tool(package() + " " + test::quoted(clipMovie) + " --clip 1");
    ASSERT_EQ(run.status, 0) << run.output;
    auto answer = nlohmann::json::parse(run.output);
    EXPECT_EQ(answer.at("ok"), true);
    EXPECT_EQ(answer.at("degraded"), false);
    EXPECT_EQ(answer.at("path"), clipMovie.string());
    EXPECT_EQ(answer.at("pictures"), 30);
    EXPECT_EQ(answer.at("picturesDropped"), 0);
    auto probed = test::exportProbe(clipMovie);
    ASSERT_TRUE(probed);
    EXPECT_NEAR(test::exportNumber(probed->at("format"), "duration"), 1.0, 0.05);

    const auto timelineMovie = project->root / "timeline.mp4";
    run = tool(package() + " " + test::quoted(timelineMovie));
    ASSERT_EQ(run.status, 0) << run.output;
    answer = nlohmann::json::parse(run.output);
    EXPECT_EQ(answer.at("ok"), true);
    EXPECT_EQ(answer.at("clipsLeftOut"), 0);
    EXPECT_NEAR(answer.at("seconds").get<double>(), 2.0, 0.05);
    probed = test::exportProbe(timelineMovie);
    ASSERT_TRUE(probed);
    EXPECT_NEAR(test::exportNumber(probed->at("format"), "duration"), 2.0, 0.05);
    // The clips' movies were work files in the library's processing folder,
    // gone once the export ended.
    std::size_t processed = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(project->root / "data" / "co.sorven.library" / ".processing"))
        processed += entry.path().extension() == ".mp4";
    EXPECT_EQ(processed, 0u);
}

// A recording that ends long before its clip (its later pictures never
// written) gives a movie of half a second for an eight-second clip: the
// movie is made, but reported degraded with its lengths, not as a success.
TEST_F(ExportToolTest, AMovieMuchShorterThanItsClipIsDegraded) {
    test::makeRecording(project->media() / "short.mp4", 0.5, true, "160x90");
    project->timeline->setClips({test::recordedClip(*camera, 0, 8, "short.mp4")});
    ASSERT_FALSE(ProjectFileWriter::save(*project->timeline));
    for (const std::string scope : {" --clip 0", ""}) {
        SCOPED_TRACE(scope);
        const auto movie = project->root / ("short" + std::to_string(scope.size()) + ".mp4");
        const auto run = tool(package() + " " + test::quoted(movie) + scope);
        EXPECT_EQ(run.status, 3) << run.output;
        const auto answer = nlohmann::json::parse(run.output, nullptr, false);
        ASSERT_FALSE(answer.is_discarded()) << run.output;
        EXPECT_EQ(answer.value("ok", true), false);
        EXPECT_EQ(answer.value("degraded", false), true);
        EXPECT_EQ(answer.value("path", ""), movie.string());
        EXPECT_NEAR(answer.value("seconds", 0.0), 0.5, 0.1);
        EXPECT_NEAR(answer.value("expectedSeconds", 0.0), 8.0, 1e-6);
        EXPECT_TRUE(std::filesystem::exists(movie));
    }
}

TEST_F(ExportToolTest, WriterThatFailsMidwayIsAWritingErrorWithItsReasonAndNoMovie) {
    const auto movie = project->root / "limited.mp4";
    // Past 64 KiB every write fails with EFBIG instead of killing the tool.
    const auto run = tool(package() + " " + test::quoted(movie) + " --clip 0", "trap '' XFSZ; ulimit -f 128; ");
    EXPECT_EQ(run.status, 1) << run.output;
    const auto answer = nlohmann::json::parse(run.output, nullptr, false);
    ASSERT_FALSE(answer.is_discarded()) << run.output;
    EXPECT_EQ(answer.value("error", ""), "writingError");
    EXPECT_EQ(answer.value("reason", ""), "File too large") << run.output;
    EXPECT_FALSE(std::filesystem::exists(movie));
    for (const auto& entry : std::filesystem::directory_iterator(project->root.path()))
        EXPECT_FALSE(ExportWorkFiles::isPartialMovie(entry.path())) << entry.path();
}

// A timeline with nothing recorded to export (a new project holds only its
// ambient note) makes no movie, and the tool says why beside the error.
TEST_F(ExportToolTest, ATimelineWithNothingRecordedSaysSo) {
    struct Case {
        const char* name;
        std::vector<ClipPtr> clips;
    };
    const auto ambient = std::make_shared<Clip>(camera->id(), true, "Install Sorven", MediaTime::fromSeconds(0, 600),
                                                std::nullopt, std::nullopt, std::vector<ClipContainerPtr>{});
    const std::vector<Case> cases{
        {"only an ambient clip", {ambient}},
        {"no clip", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        project->timeline->setClips(c.clips);
        ASSERT_FALSE(ProjectFileWriter::save(*project->timeline));
        const auto movie = project->root / "nothing.mp4";
        const auto run = tool(package() + " " + test::quoted(movie));
        EXPECT_EQ(run.status, 1) << run.output;
        const auto answer = nlohmann::json::parse(run.output, nullptr, false);
        ASSERT_FALSE(answer.is_discarded()) << run.output;
        EXPECT_EQ(answer.value("ok", true), false);
        EXPECT_EQ(answer.value("error", ""), "writingError");
        EXPECT_EQ(answer.value("reason", ""), "Nothing to export: no clip of the project has a recording");
        EXPECT_FALSE(std::filesystem::exists(movie));
    }
}

// A recording replaced by a named pipe that nobody writes into is never
// opened: exporting a clip or the timeline and making the thumbnails end
// at once, and each names the file and what it is. One reached through a
// symbolic link is refused the same way, by name.
TEST_F(ExportToolTest, ARecordingThatIsANamedPipeOrALinkIsNamedAndNothingWaitsForIt) {
    const auto pipe = project->media() / "c1.mp4";
    const auto real = project->root / "elsewhere.mp4";
    std::filesystem::rename(pipe, real);
    // Bounded: a tool stuck in open() fails the test instead of hanging it.
    const std::string bounded = "timeout 300 env ";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"link", [&] { std::filesystem::create_symlink(real, pipe); }, "it is reached through a symbolic link"},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0); }, "a named pipe, not a regular file"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(pipe);
        c.make();
        for (const std::string scope : {" --clip 0", ""}) {
            SCOPED_TRACE(c.name + scope);
            const auto run = tool(package() + " " + test::quoted(project->root / "refused.mp4") + scope, bounded);
            EXPECT_EQ(run.status, 1) << run.output;
            const auto answer = nlohmann::json::parse(run.output, nullptr, false);
            ASSERT_FALSE(answer.is_discarded()) << run.output;
            EXPECT_EQ(answer.value("error", ""), "readingError");
            ASSERT_TRUE(answer.contains("unreadableRecordings")) << run.output;
            for (const auto& each : answer["unreadableRecordings"]) {
                EXPECT_EQ(each.value("file", ""), "c1.mp4");
                EXPECT_EQ(each.value("reason", ""), c.reason);
            }
        }
    }
    const auto thumbnails = test::exportRun(bounded + SORVEN_TIMELINE_TOOL + " filmstrip " + package() + " --out " +
                                            test::quoted(project->root / "strip") + " 2>&1");
    EXPECT_EQ(thumbnails.status, 0) << thumbnails.output;
    EXPECT_NE(thumbnails.output.find("No thumbnails from " + pipe.string() + ": a named pipe, not a regular file"),
              std::string::npos)
        << thumbnails.output;
}

TEST_F(ExportToolTest, BadArgumentsAreUsageErrors) {
    for (const std::string& arguments : {package(), package() + " out.mp4 --clip", package() + " out.mp4 --clip x",
                                         package() + " out.mp4 --clip -1"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(tool(arguments).status, 2);
    }
    const auto run = tool(package() + " " + test::quoted(project->root / "x.mp4") + " --clip 7");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(std::filesystem::exists(project->root / "x.mp4"));
}

}  // namespace
}  // namespace sorven
