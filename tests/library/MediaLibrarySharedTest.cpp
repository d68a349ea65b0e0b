// The process-wide library and hash cache, wired to the user's settings and
// XDG folders. One test per process: both are made once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "kit/core/Constants.h"
#include "kit/scenes/library/LibraryCacheManager.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/settings/PersistentSettings.h"
#include "library/LibraryTestSupport.h"

using namespace sorven;
namespace fs = std::filesystem;

TEST(MediaLibrarySharedTest, TheSharedLibraryAndCacheLiveInTheUsersFolders) {
    test::TempDir home;
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    test::configureConstantsForTests();

    auto library = MediaLibrary::shared();
    EXPECT_EQ(MediaLibrary::shared(), library);
    const fs::path root = home / "data" / "co.sorven.library";
    EXPECT_EQ(library->rootURL(), root);
    EXPECT_TRUE(fs::is_directory(root / ".processing"));
    EXPECT_TRUE(fs::is_directory(root / ".download"));

    // A new location from the settings takes effect on reload.
    const fs::path moved = home / "elsewhere" / "Library";
    PersistentSettings::libraryLocation().setWrappedValue(moved.string());
    library->reloadLocation();
    EXPECT_EQ(library->rootURL(), moved);
    EXPECT_TRUE(fs::is_directory(moved / ".download"));

    // The cache lives under the bundle identifier and cleans against the
    // shared library's listing.
    auto& cache = LibraryCacheManager::shared();
    EXPECT_EQ(cache.cacheDirectoryURL(), home / "cache" / Constants::conditionalConstants().AppBundleIdentifier);
    test::writeFile(moved / "kept.mp4");
    ASSERT_TRUE(test::eventually([&] { return library->folder()->files().size() == 1; }));
    cache.storeHash({1, 2, 3}, moved / "kept.mp4");
    cache.storeHash({4, 5, 6}, moved / "gone.mp4");
    std::promise<void> done;
    cache.cleanUnusedElements([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(test::treeOf(cache.cacheDirectoryURL()), (std::vector<std::string>{"kept.mp4", "kept.mp4/.hash"}));
}
