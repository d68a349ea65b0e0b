/*
 * Checks the file helpers on real files in a temporary directory, and those that only work on
 * names with literal paths. The fixture subscribes to the log and keeps error messages, since a
 * helper's result alone does not show whether it logged a failure. Several tests therefore check
 * both: a missing file gives an empty size and no error, while a directory that cannot be made
 * gives false and one error.
 */
#include "kit/core/helpers/FileHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "kit/core/Log.h"
#include "kit/platform/reactive/Reactive.h"
#include "support/TestSupport.h"

using namespace sorven;
namespace fs = std::filesystem;

namespace {

class FileHelpersTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::configureConstantsForTests();
        subscription = Log::logs().sink([this](const Log::Entry& e) {
            if (e.level == Log::Level::error) errors.push_back(e.message);
        });
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so its size is right on return.
    void write(const fs::path& path, std::size_t bytes) { std::ofstream(path) << std::string(bytes, 'x'); }
    test::TempDir dir;
    std::vector<std::string> errors;
    // Last member, so it is destroyed before the vector its callback appends to.
    Cancellable subscription;
};

}  // namespace

TEST_F(FileHelpersTest, ExistenceTests) {
    write(dir / "a.txt", 3);
    fs::create_directory(dir / "folder");
    EXPECT_TRUE(fileExists(dir / "a.txt"));
    EXPECT_TRUE(fileExists(dir / "folder"));
    EXPECT_FALSE(fileExists(dir / "none"));
    EXPECT_TRUE(directoryExists(dir / "folder"));
    EXPECT_FALSE(directoryExists(dir / "a.txt"));
    EXPECT_FALSE(directoryExists(dir / "none"));
}

TEST_F(FileHelpersTest, EnsureDirectoryExistsCreatesParentsAndFailsOnAFile) {
    // A directory that is already there counts as success.
    EXPECT_TRUE(ensureDirectoryExists(dir.path()));
    EXPECT_TRUE(ensureDirectoryExists(dir / "x" / "y" / "z"));
    EXPECT_TRUE(fs::is_directory(dir / "x" / "y" / "z"));
    EXPECT_TRUE(errors.empty());

    write(dir / "file", 1);
    EXPECT_FALSE(ensureDirectoryExists(dir / "file"));
    ASSERT_EQ(errors.size(), 1u);
    // Only the beginning is compared; the reason after the colon is left open.
    EXPECT_EQ(errors[0].rfind("Could not ensure directory exists at file://" + dir.path().string() + "/file: ", 0), 0u)
        << errors[0];
}

TEST_F(FileHelpersTest, IsTimelineOnlyForTheLowerCaseExtension) {
    // None of these paths is created, so the name alone decides, by its last extension and with
    // case respected.
    EXPECT_TRUE(isTimeline("/p/My Project.sorven"));
    EXPECT_FALSE(isTimeline("/p/My Project.SORVEN"));
    EXPECT_FALSE(isTimeline("/p/sorven"));
    EXPECT_FALSE(isTimeline("/p/x.sorven.zip"));
}

TEST_F(FileHelpersTest, FileSizeAndModificationDate) {
    write(dir / "five", 5);
    EXPECT_EQ(fileSize(dir / "five"), 5u);
    EXPECT_FALSE(fileSize(dir / "none"));
    EXPECT_TRUE(errors.empty()) << "a missing item is no error";

    const auto date =
        std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000) + std::chrono::milliseconds(250));
    updateModificationDate(dir / "five", date);
    // Reads the time with stat itself, independent of the helpers. The 250 ms must survive as
    // 250,000,000 ns.
    struct stat info {};
    ASSERT_EQ(::stat((dir / "five").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1'700'000'000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 250'000'000);

    updateModificationDate(dir / "none", date);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "Error updating modification date of " + (dir / "none").string() + " No such file or directory");
}

TEST_F(FileHelpersTest, NameHelpers) {
    // The extension is kept and only the name before it changes; without an extension the whole
    // name is replaced.
    EXPECT_EQ(replacingFilename("/lib/Media/Clip_001.mov", "Intro"), fs::path("/lib/Media/Intro.mov"));
    EXPECT_EQ(replacingFilename("/lib/notes", "todo"), fs::path("/lib/todo"));
    EXPECT_EQ(fileName("/lib/Media/Clip_001.mov"), "Clip_001");
    // Only the last extension is removed.
    EXPECT_EQ(fileName("/lib/archive.tar.gz"), "archive.tar");
    // Slashes stay, while the space and the percent sign are escaped.
    EXPECT_EQ(fileURLString("/tmp/a b/c%"), "file:///tmp/a%20b/c%25");
}

TEST_F(FileHelpersTest, DirectorySizeAddsEverythingBelowWithoutFollowingLinks) {
    // The directory's own size is not part of the sum, so an empty one gives 0.
    EXPECT_EQ(directorySize(dir.path()), 0);
    EXPECT_FALSE(directorySize(dir / "none"));

    write(dir / "a", 100);
    write(dir / ".hidden", 10);
    fs::create_directories(dir / "sub" / "deeper");
    write(dir / "sub" / "deeper" / "b", 1000);
    test::TempDir outside;
    write(outside / "big", 100'000);
    fs::create_directory_symlink(outside.path(), dir / "link");

    // Subdirectories add their own sizes, which depend on the file system and so are measured
    // here.
    std::int64_t folders = 0;
    for (const auto& f : {dir / "sub", dir / "sub" / "deeper"}) folders += static_cast<std::int64_t>(*fileSize(f));
    // The link adds one entry's size; the 100,000 bytes behind it must not appear in the sum.
    const auto linkSize = static_cast<std::int64_t>(*fileSize(dir / "link"));
    EXPECT_EQ(directorySize(dir.path()), 100 + 10 + 1000 + folders + linkSize);
}
