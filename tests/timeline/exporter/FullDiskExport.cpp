// `sorven-timeline export` onto a disk that fills up (a small file system
// of the test's own, in a mount table of its own): the clip's and the
// timeline's export end with writingError and the system's reason in the
// JSON, and leave neither the movie nor its unfinished part on the disk.
#include <gtest/gtest.h>

#include <fstream>

#include "ExportTestSupport.h"
#include "kit/timeline/ExportWorkFiles.h"
#include "tests/support/PrivateMounts.h"

namespace sorven {
namespace {

// Before main, while the process has one thread.
const std::string privateMounts = test::enterPrivateMountNamespace();

// Writes until the disk takes no more.
void fill(const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary);
    const std::string block(4096, 'x');
    while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
    }
}

TEST(FullDiskExportTest, AFullDiskIsAWritingErrorWithItsReasonAndLeavesNothing) {
    SORVEN_REQUIRE_EXPORT_GPU();
    ASSERT_EQ(privateMounts, "") << "the test needs a mount table of its own (root)";
    auto camera = test::cameraScene(Camera::noCamera());
    test::ProjectFolder project({camera});
    test::makeRecording(project.media() / "c1.mp4", 2.0, true, "160x90");
    project.timeline->setClips(
        {test::recordedClip(*camera, 0, 1, "c1.mp4"), test::recordedClip(*camera, 1, 2, "c1.mp4")});
    ASSERT_FALSE(ProjectFileWriter::save(*project.timeline));

    const auto disk = project.root / "disk";
    test::ScratchMount mount(disk, "1m");
    ASSERT_EQ(mount.error(), "");
    fill(disk / "filler");

    for (const std::string scope : {" --clip 0", ""}) {
        SCOPED_TRACE(scope);
        const auto movie = disk / "movie.mp4";
        const auto run = test::exportRun(
            "XDG_DATA_HOME=" + test::quoted(project.root / "data") + " " + SORVEN_TIMELINE_TOOL + " export " +
            test::quoted(*project.timeline->filePathURL()) + " " + test::quoted(movie) + scope + " 2>/dev/null");
        EXPECT_EQ(run.status, 1) << run.output;
        const auto answer = nlohmann::json::parse(run.output, nullptr, false);
        ASSERT_FALSE(answer.is_discarded()) << run.output;
        EXPECT_EQ(answer.value("error", ""), "writingError");
        EXPECT_EQ(answer.value("reason", ""), "No space left on device") << run.output;
        for (const auto& entry : std::filesystem::directory_iterator(disk))
            EXPECT_EQ(entry.path().filename(), "filler") << "left on the disk: " << entry.path();
    }
}

}  // namespace
}  // namespace sorven
