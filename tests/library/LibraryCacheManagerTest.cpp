/*
 * Checks a store that keeps hashes in memory and in `.hash` files, each inside a folder named
 * after its media file. The tests build managers over one temporary cache folder: a second manager
 * starts with empty memory, so what it returns must come from disk, while deleting the disk copy
 * shows what a manager still holds in memory. Cleaning is asynchronous and compares the folders on
 * disk with a listing supplied by the test. Failures are checked by how the logged message starts.
 */
#include "kit/scenes/library/LibraryCacheManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "library/LibraryTestSupport.h"

using namespace sorven;
namespace fs = std::filesystem;
using Hash = LibraryCacheManager::Hash;

namespace {

using test::readFile;

class LibraryCacheManagerTest : public ::testing::Test {
protected:
    // Each call gives a new manager over the same folder, which is how a restart is played. The
    // names in `listed` are placed under `library` and need not exist there.
    std::unique_ptr<LibraryCacheManager> cache(std::vector<std::string> listed = {}) {
        return std::make_unique<LibraryCacheManager>(cacheFolder, [this, listed] {
            std::vector<RecordingLibrary::File> files;
            for (const auto& name : listed)
                files.emplace_back((library / name).string(), 1, std::chrono::system_clock::time_point());
            return files;
        });
    }
    // Turns the callback into a blocking wait, so the folder can be examined on return. The
    // completion must run even when there is nothing to clean or the folder cannot be read.
    void clean(LibraryCacheManager& manager) {
        std::promise<void> done;
        manager.cleanUnusedElements([&] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }

    test::ErrorLog log;
    test::TempDir dir;
    // Two levels that do not exist yet, as in a home without a cache folder.
    fs::path cacheFolder = dir / "cache" / "co.sorven.test";
    fs::path library = dir / "library";
    // The zero and the bytes above 0x7f show that the hash is stored as raw bytes: treated as a C
    // string, this one would end before its first byte.
    const Hash digest{0x00, 0x01, 0xfe, 0xff, 0x10};
};

}  // namespace

TEST_F(LibraryCacheManagerTest, AStoredHashIsKeptInMemoryAndOnDisk) {
    auto manager = cache();
    manager->storeHash(digest, library / "a.mp4");
    EXPECT_EQ(readFile(cacheFolder / "a.mp4" / ".hash"), std::string(digest.begin(), digest.end()));
    // Served from memory: the disk is not looked at again.
    fs::remove_all(cacheFolder / "a.mp4");
    EXPECT_EQ(manager->cachedHashForURL(library / "a.mp4"), digest);
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(LibraryCacheManagerTest, AfterARestartTheHashIsReadFromDiskOnce) {
    cache()->storeHash(digest, library / "a.mp4");
    auto restarted = cache();
    EXPECT_EQ(restarted->cachedHashForURL(library / "a.mp4"), digest);
    fs::remove_all(cacheFolder / "a.mp4");
    EXPECT_EQ(restarted->cachedHashForURL(library / "a.mp4"), digest);
    // Nothing known anywhere: nothing, and nothing logged.
    EXPECT_FALSE(restarted->cachedHashForURL(library / "unknown.mp4"));
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(LibraryCacheManagerTest, EntryFoldersAreNamedByTheSanitizedFileName) {
    auto manager = cache();
    struct Case {
        std::string file;
        std::string folder;
    };
    // Characters such as `:`, `?`, `*` and `|` are dropped and outer spaces trimmed, so
    // `what?*|.png` gives `what.png`. The lookup uses the unsanitized name in a new manager, so
    // reading must derive the same folder as writing.
    for (const Case& c : {Case{"clip:1.mp4", "clip1.mp4"}, Case{" a.mp4 ", "a.mp4"}, Case{"what?*|.png", "what.png"}}) {
        manager->storeHash(digest, library / c.file);
        EXPECT_TRUE(fs::exists(cacheFolder / c.folder / ".hash")) << c.file;
        EXPECT_EQ(cache()->cachedHashForURL(library / c.file), digest) << c.file;
    }
}

TEST_F(LibraryCacheManagerTest, ANameWithoutAFolderNameStaysInMemoryAndIsLogged) {
    auto manager = cache();
    // After sanitizing, `:..` becomes `..`, `?` becomes empty and ` . ` becomes `.`. Joined to the
    // cache folder these would mean its parent or the folder itself, so the check has to follow
    // the sanitizing.
    for (const char* name : {"..", ":..", "?", " . "}) {
        manager->storeHash(digest, library / "sub" / name);
        EXPECT_EQ(manager->cachedHashForURL(library / "sub" / name), digest) << name;
    }
    EXPECT_EQ(log.startingWith("Not caching the hash of ").size(), 4u);
    // Nothing was written beside or above the cache folder.
    EXPECT_TRUE(test::treeOf(cacheFolder).empty());
    EXPECT_FALSE(fs::exists(cacheFolder.parent_path() / ".hash"));
}

TEST_F(LibraryCacheManagerTest, RemovingDeletesTheHashFileThenForgetsIt) {
    auto manager = cache();
    manager->storeHash(digest, library / "a.mp4");
    manager->removeElementForURL(library / "a.mp4");
    EXPECT_FALSE(fs::exists(cacheFolder / "a.mp4" / ".hash"));
    EXPECT_TRUE(fs::is_directory(cacheFolder / "a.mp4"));
    EXPECT_FALSE(manager->cachedHashForURL(library / "a.mp4"));
}

TEST_F(LibraryCacheManagerTest, AHashThatCouldNotBeWrittenStaysInMemoryThroughRemoval) {
    test::writeFile(dir / "cache");  // a file where the cache folder's parent should be
    auto manager = cache();
    manager->storeHash(digest, library / "a.mp4");
    // The trailing ` - ` keeps this prefix from also matching the message for `a.mp4`, whose path
    // begins with the same folder.
    EXPECT_EQ(log.startingWith("Failed to create directory at file://" + cacheFolder.string() + " - ").size(), 1u);
    EXPECT_EQ(log.startingWith("Failed to create directory at file://" + (cacheFolder / "a.mp4").string()).size(), 1u);
    // No file was ever written, so there is none to delete, and the memory entry is dropped only
    // after a deletion that succeeds.
    manager->removeElementForURL(library / "a.mp4");
    EXPECT_EQ(manager->cachedHashForURL(library / "a.mp4"), digest);
}

TEST_F(LibraryCacheManagerTest, AnUnreadableHashIsLoggedAndNotReturned) {
    fs::create_directories(cacheFolder / "a.mp4" / ".hash");  // a folder cannot be read as bytes
    // A pipe would hold the reader for ever: it is refused at once.
    fs::create_directories(cacheFolder / "b.mp4");
    ASSERT_EQ(::mkfifo((cacheFolder / "b.mp4" / ".hash").c_str(), 0600), 0);
    for (const char* name : {"a.mp4", "b.mp4"}) {
        EXPECT_FALSE(cache()->cachedHashForURL(library / name));
        EXPECT_EQ(
            log.startingWith("Failed to read hash data from file://" + (library / name).string() + ". Reason: ").size(),
            1u);
    }
    EXPECT_EQ(log.startingWith("Failed to read hash data from file://" + (library / "b.mp4").string() +
                               ". Reason: a named pipe, not a regular file")
                  .size(),
              1u);
}

TEST_F(LibraryCacheManagerTest, CleaningKeepsListedNamesAndHiddenFolders) {
    // "é" decomposed on disk, precomposed in the listing: one name.
    const std::string decomposed = "cafe\xcc\x81.mp4", precomposed = "caf\xc3\xa9.mp4";
    for (const auto& name : {std::string("a.mp4"), std::string("b.mp4"), std::string(".old"), decomposed})
        fs::create_directories(cacheFolder / name);
    test::writeFile(cacheFolder / "loose-file");
    fs::create_directory(dir / "outside");
    test::writeFile(dir / "outside" / "keep.txt");
    fs::create_directory_symlink(dir / "outside", cacheFolder / "link");

    // Listed names are sanitized before they are compared, so `clip:1.mp4` protects the folder
    // `clip1.mp4`. Of the real folders in the cache, only `b.mp4` is both unlisted and visible.
    auto manager = cache({"a.mp4", precomposed, "clip:1.mp4"});
    fs::create_directory(cacheFolder / "clip1.mp4");
    clean(*manager);
    EXPECT_EQ(test::treeOf(cacheFolder),
              (std::vector<std::string>{".old", "a.mp4", decomposed, "clip1.mp4", "link", "loose-file"}));
    EXPECT_TRUE(fs::exists(dir / "outside" / "keep.txt"));

    // An empty listing removes every entry folder that is not hidden.
    auto empty = cache();
    clean(*empty);
    EXPECT_EQ(test::treeOf(cacheFolder), (std::vector<std::string>{".old", "link", "loose-file"}));
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(LibraryCacheManagerTest, AMissingCacheFolderIsNothingToCleanAndAnUnreadableOneIsLogged) {
    // A first start: nothing was ever cached.
    auto manager = cache();
    clean(*manager);
    EXPECT_TRUE(log.errors().empty());

    fs::create_directories(cacheFolder.parent_path());
    test::writeFile(cacheFolder);  // a file where the folder belongs
    // The same manager reads the folder afresh on each clean, so it meets the file now in its
    // place.
    clean(*manager);
    EXPECT_EQ(log.startingWith("Failed to read cache folder " + cacheFolder.string() + ". Reason: ").size(), 1u);
}
