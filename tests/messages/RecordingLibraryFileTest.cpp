/*
 * Checks how a library file is classified by its path, how its file URL is formed, and what its
 * equality and hash take into account. The files are built from a path, a size and a date alone,
 * and nothing is read from disk.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "kit/messages/RecordingLibrary.h"

namespace sorven {
namespace {

using File = RecordingLibrary::File;
// A fixed time, so that equality never depends on the clock.
const auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1'650'000'000));

TEST(RecordingLibraryFile, KindTestsReadTheExactExtension) {
    struct Case {
        const char* path;
        bool timeline, clip, image;
    };
    // At most one flag is true in a row. The match is case-sensitive, and only the last extension
    // of the last path component counts.
    const Case cases[] = {
        {"/lib/Clip 001.mp4", false, true, false},
        {"/lib/Clip 001.MP4", false, false, false},
        {"/lib/Snap.png", false, false, true},
        {"/lib/My Project.sorven", true, false, false},
        {"/lib/My Project.sorven/", true, false, false},  // a package is a folder
        {"/lib/README", false, false, false},
        {"/lib/.mp4", false, false, false},  // a hidden name, not an extension
        {"/lib/movie.mp4.png", false, false, true},
        {"/lib.mp4/notes", false, false, false},
        {"/lib/what?.mp4", false, true, false},  // escaped, not a query
        {"/lib/odd#name.png", false, false, true},
    };
    for (const auto& c : cases) {
        const File file(c.path, 1, when);
        EXPECT_EQ(file.isTimeline(), c.timeline) << c.path;
        EXPECT_EQ(file.isClip(), c.clip) << c.path;
        EXPECT_EQ(file.isImage(), c.image) << c.path;
    }
}

TEST(RecordingLibraryFile, UrlIsAPercentEncodedFileUrl) {
    EXPECT_EQ(File("/lib/Clip 001.mp4", 1, when).filePathURL, "file:///lib/Clip%20001.mp4");
    // The percent sign is escaped too, so "d%e" becomes "d%25e" and cannot be taken for an escape;
    // slashes stay.
    EXPECT_EQ(File::fileURL("/a/b?c#d%e"), "file:///a/b%3Fc%23d%25e");
    EXPECT_EQ(File::fileURL("/é"), "file:///%C3%A9");
}

TEST(RecordingLibraryFile, EqualityAndHashUseEveryStoredField) {
    const File a("/lib/a.mp4", 10, when);
    const File same("/lib/a.mp4", 10, when);
    EXPECT_EQ(a, same);
    EXPECT_EQ(std::hash<File>{}(a), std::hash<File>{}(same));
    EXPECT_NE(a, File("/lib/a.mp4", 11, when));
    EXPECT_NE(a, File("/lib/a.mp4", 10, when + std::chrono::seconds(1)));
    EXPECT_NE(a, File("/lib/b.mp4", 10, when));
    // The constructor derives the URL from the path, so it has to be changed on a copy to differ
    // alone.
    auto otherUrl = a;
    otherUrl.filePathURL = "file:///elsewhere/a.mp4";
    EXPECT_NE(a, otherUrl);
    // `a` and `same` collapse into one entry.
    const std::unordered_set<File> set{a, same, File("/lib/a.mp4", 11, when)};
    EXPECT_EQ(set.size(), 2u);
}

}  // namespace
}  // namespace sorven
