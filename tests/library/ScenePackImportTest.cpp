/*
 * Feeds prepared zip archives to MediaLibrary and checks the result, its exact error text and what
 * is left on disk. The fixture gives each test a fresh temporary folder with the archives under
 * packs and the library root beside them. An archive is unpacked into the library's download
 * folder, and the package found there ends up in the root under a name not yet taken.
 * extractDownloadedScenePack can leave files in the download folder for the caller to clear, while
 * importDownloadedScenePack has to leave it tidy on success and on failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/scenes/library/MediaLibrary.h"
#include "library/LibraryTestSupport.h"

using namespace sorven;
namespace fs = std::filesystem;

namespace {

using test::readFile;

class ScenePackImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The second argument is the folder that the archive with an absolute path aims at, so an
        // escape would land inside the test folder, where outsideDownload() sees it.
        test::makeScenePacks(dir / "packs", dir.path());
        // The root is copied into the callback, so the library does not reach back into the
        // fixture for it.
        library = std::make_unique<MediaLibrary>([root = root] { return root; });
    }

    fs::path pack(const std::string& name) const { return dir / "packs" / name; }
    // Everything in the test folder but what lies in the download folder.
    std::vector<std::string> outsideDownload() const {
        std::vector<std::string> items;
        // The prefix ends in a slash, so what lies inside the download folder is left out but the
        // folder's own entry is kept: its disappearance would show up as a difference too.
        for (const auto& item : test::treeOf(dir.path()))
            if (item.rfind("library/.download/", 0) != 0) items.push_back(item);
        return items;
    }

    // The order of these members matters: root is computed from dir, and since destruction runs
    // backwards the library is gone before its folder is.
    test::TempDir dir;
    fs::path root = dir / "library";
    std::unique_ptr<MediaLibrary> library;
};

// The exact content expected of proj.data in an imported package, 27 bytes long.
const std::string projectData = R"({"scenes": [], "clips": []})";

}  // namespace

// The number is the next free one for the package name, padded to three digits. All three archives
// hold a package called Studio, so they become 001, 002 and 003 whatever their entry layout.
TEST_F(ScenePackImportTest, APackImportsUnderACountedNameWithOrWithoutFolderEntries) {
    struct Case {
        const char* pack;
        const char* imported;
    };
    // The first two name the same package, so the second counts on.
    for (const Case& c :
         {Case{"with-folders.zip", "Studio_001.sorven"}, Case{"without-folders.zip", "Studio_002.sorven"},
          Case{"nested-without-folders.zip", "Studio_003.sorven"}}) {
        const ScenePackResult result = library->extractDownloadedScenePack(pack(c.pack));
        ASSERT_TRUE(result.ok()) << c.pack << ": " << result.message();
        EXPECT_EQ(result.url(), root / c.imported);
        EXPECT_EQ(readFile(root / c.imported / "proj.data"), projectData);
        // Clearing between rounds is required: unpacking refuses to overwrite, so remains of one
        // archive could make the next fail with "already exists".
        library->clearDownloadFolder();
        EXPECT_TRUE(test::treeOf(library->temporaryDownloadFolder()).empty());
    }
    EXPECT_EQ(test::treeOf(root / "Studio_001.sorven"),
              (std::vector<std::string>{"Media", "Media/cover.png", "proj.data"}));
    // The folder listing may lag behind the files on disk, so it is polled until it shows the
    // three packages instead of being read once.
    ASSERT_TRUE(test::eventually([&] { return library->folder()->files().size() == 3; }));
}

// A name that already ends in a number is used unchanged while it is free. On a clash the number
// is split off and raised: Pack2 becomes Pack plus 2 + 1, written with three digits as Pack003.
TEST_F(ScenePackImportTest, APackNameEndingInDigitsCountsOnThem) {
    ScenePackResult result = library->extractDownloadedScenePack(pack("pack2.zip"));
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result.url(), root / "Pack2.sorven");
    library->clearDownloadFolder();
    result = library->extractDownloadedScenePack(pack("pack2.zip"));
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result.url(), root / "Pack003.sorven");
}

TEST_F(ScenePackImportTest, WhatIsNoPackFailsWithItsText) {
    struct Case {
        fs::path archive;
        const char* message;
    };
    // An unreadable or absent archive gives the same text as a readable one without a package, not
    // an unzipping error. The download folder is deliberately not cleared in this loop, since the
    // checks after it look at what remains.
    for (const Case& c : {Case{pack("no-package.zip"), "No file found"}, Case{pack("not-a-zip.zip"), "No file found"},
                          Case{pack("missing.zip"), "No file found"},
                          Case{pack("plain-file.zip"), "Extracted file is not .sorven file"}}) {
        const ScenePackResult result = library->extractDownloadedScenePack(c.archive);
        ASSERT_FALSE(result.ok()) << c.archive;
        EXPECT_EQ(result.message(), c.message) << c.archive;
    }
    // The plain file was unpacked and stays for the caller to clear; a second
    // import of the same names refuses to overwrite it.
    EXPECT_EQ(test::treeOf(library->temporaryDownloadFolder()),
              (std::vector<std::string>{"Studio.sorven", "notes.txt"}));
    const ScenePackResult again = library->extractDownloadedScenePack(pack("plain-file.zip"));
    EXPECT_EQ(again.message(), "Error unzipping downloaded scene pack: \"Studio.sorven\": already exists");
    // The refused second import must also leave the earlier file's content whole, not truncated.
    EXPECT_EQ(readFile(library->temporaryDownloadFolder() / "Studio.sorven"), projectData);
}

TEST_F(ScenePackImportTest, HostilePacksFailWithTheirReasonAndWriteNothingOutsideTheDownloadFolder) {
    struct Case {
        const char* pack;
        std::string message;
    };
    const std::string unzipping = "Error unzipping downloaded scene pack: ";
    // Each text names the offending entry or the archive-wide rule, so a pack refused for some
    // other reason fails the test. The dotdot entry climbs from Studio.sorven to the download
    // folder, then to the library, then to the test folder, which is why escaped.txt is looked for
    // directly in dir below.
    const std::vector<Case> cases = {
        {"dotdot.zip", unzipping + "entry \"Studio.sorven/../../../escaped.txt\" leaves its folder"},
        {"absolute.zip", unzipping + "entry \"" + (dir / "absolute-escaped.txt").string() + "\" has an absolute path"},
        {"link.zip", unzipping + "entry \"Studio.sorven/Media\" is a link"},
        {"device.zip", unzipping + "entry \"Studio.sorven/null\" is a device or special file"},
        {"bomb.zip", unzipping + "entry \"Studio.sorven/zeros.bin\" is compressed more than 100:1"},
        {"many-small-bombs.zip", unzipping + "the archive is compressed more than 100:1 overall"},
        {"crc.zip", unzipping + "\"Studio.sorven/proj.data\": CRC error"},
        {"duplicate.zip", unzipping + "entry \"Studio.sorven/proj.data\" appears more than once in the archive"},
    };
    // Taken once before the loop, so a stray file from any case also breaks the comparison in the
    // cases after it. It compares paths, not contents.
    const auto before = outsideDownload();
    for (const auto& c : cases) {
        const ScenePackResult result = library->extractDownloadedScenePack(pack(c.pack));
        ASSERT_FALSE(result.ok()) << c.pack;
        EXPECT_EQ(result.message(), c.message) << c.pack;
        EXPECT_EQ(outsideDownload(), before) << c.pack;
        library->clearDownloadFolder();
    }
    EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
    EXPECT_FALSE(fs::exists(dir / "absolute-escaped.txt"));
    EXPECT_FALSE(fs::exists(dir / "through-link.txt"));
}

TEST_F(ScenePackImportTest, TheImportAsTheDownloadRunsItLeavesNothingInTheDownloadFolder) {
    test::writeFile(library->temporaryDownloadFolder() / ".keep");
    // The two failing packs come first, so the final check for Studio_001 also shows that a failed
    // import uses up no number.
    for (const char* name : {"plain-file.zip", "crc.zip", "with-folders.zip"}) {
        const ScenePackResult result = library->importDownloadedScenePack(pack(name));
        EXPECT_EQ(result.ok(), std::string(name) == "with-folders.zip") << name;
        EXPECT_EQ(test::treeOf(library->temporaryDownloadFolder()), std::vector<std::string>{".keep"}) << name;
    }
    EXPECT_TRUE(fs::is_directory(root / "Studio_001.sorven"));
}

TEST_F(ScenePackImportTest, EntryCountDepthAndTotalSizeAreCapped) {
    struct Case {
        ScenePackLimits limits;
        std::string reason;
    };
    // Starts from the default limits and applies one change, so a case is refused for the limit it
    // names and not for another.
    const auto limited = [](auto change) {
        ScenePackLimits limits;
        change(limits);
        return limits;
    };
    // All cases use the same valid pack. Its 4 entries are the package folder, Media, cover.png
    // and proj.data. Depth counts every part of the path including the file name, so
    // Studio.sorven/Media/cover.png is 3 deep and exceeds 2, while Studio.sorven/proj.data just
    // fits.
    const std::vector<Case> cases = {
        {limited([](auto& l) { l.maxEntries = 3; }), "the archive holds 4 entries, more than 3"},
        {limited([](auto& l) { l.maxDepth = 2; }),
         "entry \"Studio.sorven/Media/cover.png\" is nested more than 2 folders deep"},
        {limited([](auto& l) { l.maxTotalSize = 90; }), "the archive unpacks to more than 90 bytes"},
        {limited([](auto& l) {
             // Two fields change here: the exempt size drops to 10 bytes so that even this small
             // file is held to the 2:1 ratio.
             l.ratioExemptSize = 10;
             l.maxCompressionRatio = 2;
         }),
         "entry \"Studio.sorven/Media/cover.png\" is compressed more than 2:1"},
    };
    for (const auto& c : cases) {
        // Limits are fixed at construction, so each case needs its own library. It shares the
        // root, and with it the download folder, with the fixture's library; as nothing may be
        // unpacked, no clearing is needed between cases.
        MediaLibrary limitedLibrary([root = root] { return root; }, c.limits);
        const ScenePackResult result = limitedLibrary.extractDownloadedScenePack(pack("with-folders.zip"));
        ASSERT_FALSE(result.ok()) << c.reason;
        EXPECT_EQ(result.message(), "Error unzipping downloaded scene pack: " + c.reason);
        EXPECT_TRUE(test::treeOf(limitedLibrary.temporaryDownloadFolder()).empty()) << "nothing unpacked: " << c.reason;
    }
}

TEST_F(ScenePackImportTest, AMissingDownloadFolderFailsInOrder) {
    // Removed after the library was built, to show that extraction reports the missing folder with
    // the system's own error text and does not quietly create it again.
    fs::remove_all(library->temporaryDownloadFolder());
    const ScenePackResult result = library->extractDownloadedScenePack(pack("with-folders.zip"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.message(), "Error unzipping downloaded scene pack: the download folder \"" +
                                    library->temporaryDownloadFolder().string() +
                                    "\" cannot be opened: No such file or directory");
}
