// What an export leaves while it runs, against the real file system: a
// movie is written under a partial name beside its destination and takes
// the destination's name only whole, never over a file that is there; the
// start-up sweep removes what a killed export left and nothing a running
// export still writes, nor anyone else's files.
#include "kit/timeline/ExportWorkFiles.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/timeline/PartialMovie.h"
#include "tests/support/TestSupport.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ExportWorkFilesTest, AMovieTakesItsNameOnlyWholeAndNeverOverAnotherFile) {
    test::TempDir library;
    const fs::path destination = library / "Demo_Clip.mp4";
    {
        PartialMovie movie(destination);
        EXPECT_EQ(movie.path().parent_path(), library.path());
        EXPECT_TRUE(ExportWorkFiles::isPartialMovie(movie.path())) << movie.path();
        std::ofstream(movie.path()) << "a whole movie";
        EXPECT_FALSE(fs::exists(destination));
        ASSERT_FALSE(movie.publish());
        EXPECT_FALSE(fs::exists(movie.path()));
    }
    EXPECT_EQ(contents(destination), "a whole movie") << "a published movie stays";

    PartialMovie late(destination);
    std::ofstream(late.path()) << "another movie";
    EXPECT_EQ(late.publish(), std::make_error_code(std::errc::file_exists));
    EXPECT_EQ(contents(destination), "a whole movie");
    late.discard();
    EXPECT_FALSE(fs::exists(late.path()));
}

TEST(ExportWorkFilesTest, TheSweepRemovesWhatAKilledExportLeftAndSparesARunningOnesMovieAndOtherFiles) {
    test::configureConstantsForTests();
    test::TempDir library;
    const fs::path processing = library / ".processing";
    fs::create_directories(processing);
    const std::string uuid = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
    const std::vector<fs::path> leftovers{
        processing / (uuid + ".mp4"), processing / ("." + uuid + ".mp4.1A2B3C4D-0000-4000-8000-0123456789AB.partial"),
        library / (".Demo_Clip.mp4." + uuid + ".partial")};
    const std::vector<fs::path> others{
        library / "Demo_Clip.mp4", library / ".notes.partial", library / (".Demo_Clip.mp4." + uuid + ".partial.txt"),
        library / (".Demo_Clip.mp4." + std::string("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9") + ".partial")};
    for (const auto& file : leftovers) std::ofstream(file) << "half a movie";
    for (const auto& file : others) std::ofstream(file) << "someone's file";

    {
        // An export writes beside the library's movies meanwhile: its
        // folder waits for a later sweep, whatever it holds.
        PartialMovie running(library / "Running_Clip.mp4");
        std::ofstream(running.path()) << "being written";
        EXPECT_EQ(ExportWorkFiles::removeLeftovers(processing), 2u);
        EXPECT_TRUE(fs::exists(running.path()));
        EXPECT_TRUE(fs::exists(leftovers[2]));
    }
    EXPECT_EQ(ExportWorkFiles::removeLeftovers(processing), 1u);
    for (const auto& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
    for (const auto& file : others) EXPECT_TRUE(fs::exists(file)) << file;
}

}  // namespace
}  // namespace sorven
