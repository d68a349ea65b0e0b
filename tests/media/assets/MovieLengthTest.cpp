#include "kit/media/assets/MovieLength.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/media/MediaStatus.h"
#include "support/TestSupport.h"
#include "tests/media/assets/MovieFixtures.h"

namespace sorven {
namespace {

TEST(MovieLengthTest, ReadsTheHeaderLengthOfEachMovieKind) {
    test::configureConstantsForTests();
    for (const char* name : {"h264.mp4", "hevc.mp4", "faststart.mp4", "video-only.mp4", "audio-only.mp4"}) {
        auto length = movieLength(test::movie(name));
        ASSERT_TRUE(length.ok()) << name;
        // Three seconds; the sound's priming can add a few milliseconds.
        EXPECT_NEAR(length->seconds(), 3.0, 0.05) << name;
    }
}

TEST(MovieLengthTest, UnreadableFilesGiveAnError) {
    test::configureConstantsForTests();
    test::TempDir folder;
    const auto text = folder.path() / "notes.mp4";
    std::ofstream(text) << "not a movie";
    // A recording whose writer never reached its index: the first half of a
    // real movie's bytes.
    const auto cut = folder.path() / "cut.mp4";
    {
        std::ifstream in(test::movie("h264.mp4"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    for (const auto& file : {folder.path() / "missing.mp4", text, cut}) {
        auto length = movieLength(file);
        EXPECT_FALSE(length.ok()) << file;
    }
}

}  // namespace
}  // namespace sorven
