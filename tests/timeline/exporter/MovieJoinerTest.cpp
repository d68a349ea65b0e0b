// The joiner on movies made with the ffmpeg command line: movies whose
// parameters differ are encoded again into one H.264/AAC movie; a plan
// lays out only movies with a picture; a bad movie or a taken destination
// is an error that leaves nothing behind.
#include "kit/timeline/export/MovieJoiner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ExportTestSupport.h"
#include "kit/platform/RegularFile.h"
#include "kit/timeline/export/ClipExporter.h"

namespace sorven {
namespace {

// Drives the joiner with small movies that ffmpeg makes in a temporary folder. Each movie is
// probed, the probed movies become a composition plan, and the plan is joined into a destination
// with the clip exporter's settings. One test takes that whole path, one checks the plan's
// arithmetic on made-up durations, and one feeds in bad files and a destination that exists. The
// folder is the joiner's work folder too, so listing it afterwards shows what a join left there.
class MovieJoinerTest : public testing::Test {
protected:
    void SetUp() override { test::configureConstantsForTests(); }

    std::filesystem::path h264Movie(const std::string& name, const std::string& size, double seconds,
                                    bool withSound = true) {
        // A copy: the joiner writes its work files beside the movies, and the
        // tests count what the folder holds.
        const auto url = folder / name;
        std::string arguments = "-f lavfi -i testsrc2=size=" + size + ":rate=30";
        if (withSound) arguments += " -f lavfi -i sine=frequency=440:sample_rate=44100";
        // Both lavfi sources run without end, so `-t` is what stops them: at 30 pictures a second,
        // 2.0 s gives 60 pictures.
        arguments += " -t " + std::to_string(seconds) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p";
        arguments += withSound ? " -c:a aac -ac 2" : " -an";
        // Not ASSERT, which needs a function returning void: after a failure the path is still
        // returned, and the caller's own checks fail next.
        EXPECT_TRUE(test::copySharedClip(arguments, url)) << "ffmpeg could not make " << url;
        return url;
    }

    test::TempDir folder;
};

TEST_F(MovieJoinerTest, MoviesThatDifferAreEncodedAgainIntoOneMovie) {
    const auto first = h264Movie("a.mp4", "320x240", 1.0);
    const auto second = h264Movie("b.mp4", "640x360", 2.0);
    std::vector<CompositionPlan::Movie> movies;
    for (const auto& url : {first, second}) {
        auto movie = MovieJoiner::probe(url);
        ASSERT_TRUE(movie) << movie.error().message();
        movies.push_back(*movie);
    }
    const auto plan = CompositionPlan::make(movies);
    auto copyable = MovieJoiner::canCopy(plan);
    // The outer value says the question could be answered, the inner one is the answer: movies of
    // 320x240 and 640x360 cannot share one copied stream.
    ASSERT_TRUE(copyable);
    EXPECT_FALSE(*copyable);

    const auto destination = folder / "joined.mp4";
    const auto error = MovieJoiner::join(plan, destination, folder.path(), ClipExporter::videoSettings(),
                                         ClipExporter::audioSettings());
    ASSERT_FALSE(error) << error.message();
    const auto probed = test::exportProbe(destination, "-count_frames");
    ASSERT_TRUE(probed);
    const auto video = test::exportStream(*probed, "video");
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    // Neither source is this wide, so the width can only come from the export settings.
    EXPECT_EQ(video.value("width", 0), 1920);
    // 30 pictures of the first movie and 60 of the second; ffprobe gives this count as a string.
    EXPECT_EQ(video.value("nb_read_frames", ""), "90");
    EXPECT_NEAR(test::exportNumber(test::exportStream(*probed, "audio"), "duration"), 3.0, 0.05);
    const auto boxes = test::exportTopLevelBoxes(destination);
    EXPECT_LT(std::find(boxes.begin(), boxes.end(), "moov"), std::find(boxes.begin(), boxes.end(), "mdat"));
    // Only the three movies are left: the re-encoded one is gone.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) ++files;
    EXPECT_EQ(files, 3u);
}

TEST_F(MovieJoinerTest, PlanLeavesOutMoviesWithoutAPicture) {
    // The paths name no files: the plan works from the durations alone. The first lasts 150/30 = 5
    // s and the last 210/30 = 7 s, so the last starts at 5 and the cursor ends at 12; the entry
    // without a duration takes up no time.
    const std::vector<CompositionPlan::Movie> movies = {
        {folder / "a.mp4", MediaTime::make(150, 30), true},
        {folder / "sound-only.mp4", std::nullopt, true},
        {folder / "b.mp4", MediaTime::make(210, 30), false},
    };
    const auto plan = CompositionPlan::make(movies);
    ASSERT_EQ(plan.segments.size(), 2u);
    EXPECT_EQ(plan.segments[1].url, folder / "b.mp4");
    EXPECT_NEAR(plan.segments[1].start.seconds(), 5.0, 1e-9);
    EXPECT_NEAR(plan.cursor.seconds(), 12.0, 1e-9);
    EXPECT_TRUE(CompositionPlan::make({}).segments.empty());
}

TEST_F(MovieJoinerTest, BadInputOrTakenDestinationIsAnErrorThatLeavesNothing) {
    const auto good = h264Movie("good.mp4", "320x240", 1.0);
    std::ofstream(folder / "bad.mp4") << "not a movie at all";
    EXPECT_FALSE(MovieJoiner::probe(folder / "bad.mp4"));
    // A named pipe in a clip's place is refused, not waited on.
    ASSERT_EQ(::mkfifo((folder / "pipe.mp4").c_str(), 0644), 0);
    const auto piped = MovieJoiner::probe(folder / "pipe.mp4");
    ASSERT_FALSE(piped);
    EXPECT_EQ(piped.error(), make_error_code(IrregularFile::namedPipe));

    auto movie = MovieJoiner::probe(good);
    ASSERT_TRUE(movie);
    // The bad file cannot be probed, so its entry is written by hand. That carries the failure
    // past the plan and into the join itself, after a good first movie.
    const auto plan = CompositionPlan::make({*movie, {folder / "bad.mp4", MediaTime::make(1, 1), false}});
    const auto destination = folder / "joined.mp4";
    EXPECT_TRUE(MovieJoiner::join(plan, destination, folder.path(), ClipExporter::videoSettings(),
                                  ClipExporter::audioSettings()));
    EXPECT_FALSE(std::filesystem::exists(destination));

    std::ofstream(destination) << "earlier";
    // The one movie here is good, so only the existing destination can be what the join refuses.
    EXPECT_EQ(MovieJoiner::join(CompositionPlan::make({*movie}), destination, folder.path(),
                                ClipExporter::videoSettings(), ClipExporter::audioSettings()),
              std::make_error_code(std::errc::file_exists));
    // Counts what both failed joins left behind.
    std::size_t partials = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().extension() == ".partial") ++partials;
    EXPECT_EQ(partials, 0u);
}

}  // namespace
}  // namespace sorven
