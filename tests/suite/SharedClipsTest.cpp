// The run's shared fixture clips: callers asking at once for the same clip
// wait for one encode and all read its file; other arguments make another
// clip; a failed encode leaves nothing that looks finished.
#include "support/SharedClips.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace sorven {
namespace {

namespace fs = std::filesystem;

class SharedClipsTest : public testing::Test {
protected:
    void SetUp() override {
        // ffmpeg behind a script that counts its runs; the pause keeps an
        // encode going while the other callers arrive.
        std::ofstream(counting) << "#!/bin/sh\necho run >> '" << (dir / "runs").string()
                                << "'\nsleep 0.3\nexec ffmpeg \"$@\"\n";
        ::chmod(counting.c_str(), 0755);
    }

    fs::path clip(const std::string& arguments, const std::string& extension = "yuv") const {
        return test::sharedClipIn(folder, "'" + counting.string() + "'", arguments, extension);
    }
    std::size_t runs() const {
        std::ifstream in(dir / "runs");
        std::size_t lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        return lines;
    }
    std::set<std::string> filesInFolder() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }

    test::TempDir dir;
    const fs::path folder = dir / "shared";
    const fs::path counting = dir / "counting-ffmpeg";
};

// Raw 4:2:0 pictures of 32x24: 1152 bytes each.
constexpr const char* threePictures =
    "-f lavfi -i testsrc2=size=32x24:rate=30 -frames:v 3 -pix_fmt yuv420p -f rawvideo";
constexpr const char* fivePictures = "-f lavfi -i testsrc2=size=32x24:rate=30 -frames:v 5 -pix_fmt yuv420p -f rawvideo";

TEST_F(SharedClipsTest, CallersAtOnceGetOneFileFromOneEncode) {
    constexpr int callers = 6;
    std::vector<fs::path> got(callers);
    {
        std::vector<std::jthread> threads;
        for (int n = 0; n < callers; ++n) threads.emplace_back([&, n] { got[n] = clip(threePictures); });
    }
    ASSERT_FALSE(got[0].empty());
    for (const auto& path : got) EXPECT_EQ(path, got[0]);
    EXPECT_EQ(runs(), 1u);
    EXPECT_EQ(fs::file_size(got[0]), 3u * 1152);
    EXPECT_EQ(got[0].parent_path(), folder);
    EXPECT_EQ(got[0].extension(), ".yuv");

    // Later callers read the same file; other arguments make their own clip.
    EXPECT_EQ(clip(threePictures), got[0]);
    EXPECT_EQ(runs(), 1u);
    const auto longer = clip(fivePictures);
    ASSERT_FALSE(longer.empty());
    EXPECT_NE(longer, got[0]);
    EXPECT_EQ(fs::file_size(longer), 5u * 1152);
    EXPECT_EQ(runs(), 2u);
    EXPECT_EQ(filesInFolder(),
              (std::set<std::string>{got[0].filename().string(), longer.filename().string(),
                                     got[0].stem().string() + ".lock", longer.stem().string() + ".lock"}));
}

TEST_F(SharedClipsTest, AFailedEncodeLeavesNoClipAndTheNextCallerTriesAgain) {
    const std::string broken = "-f lavfi -i no_such_source=size=32x24 -frames:v 1 -f rawvideo";
    EXPECT_TRUE(clip(broken).empty());
    EXPECT_TRUE(clip(broken).empty());
    EXPECT_EQ(runs(), 2u);
    for (const auto& name : filesInFolder()) EXPECT_EQ(fs::path(name).extension(), ".lock") << name;
}

TEST_F(SharedClipsTest, TheClipsFolderIsTheRunsOwnAndAPrivateCopyIsAFileOfItsOwn) {
    // Run by hand, the clips are in a folder of this process's own.
    if (const char* run = std::getenv("SORVEN_TEST_TMP"))
        EXPECT_EQ(test::sharedClipFolder(), fs::path(run) / "shared-clips");
    else
        EXPECT_EQ(test::sharedClipFolder().parent_path(), fs::temp_directory_path());
    const auto shared = test::sharedClip(threePictures, "yuv");
    ASSERT_EQ(shared.parent_path(), test::sharedClipFolder());
    const auto copy = dir / "copy.yuv";
    ASSERT_TRUE(test::copySharedClip(threePictures, copy));
    EXPECT_EQ(test::readFile(copy), test::readFile(shared));
    std::ofstream(copy, std::ios::app) << "changed";
    EXPECT_EQ(fs::file_size(shared), 3u * 1152);
}

}  // namespace
}  // namespace sorven
