#include "kit/scenes/library/MediaLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>

#include "kit/core/helpers/LocalCalendar.h"
#include "library/LibraryTestSupport.h"
#include "support/Recorder.h"

using namespace sorven;
namespace fs = std::filesystem;
using Date = MediaLibrary::Date;

namespace {

Date localTime(int year, int month, int day, int hour = 0, int minute = 0) {
    return *LocalCalendar::startOfDay(year, month, day) + std::chrono::hours(hour) + std::chrono::minutes(minute);
}

// Runs the test under a time zone of its own and puts the old one back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

class MediaLibraryTest : public ::testing::Test {
protected:
    // The test's folder is the user's data folder, where a library is made
    // whole, parents and all.
    void SetUp() override {
        if (const char* old = std::getenv("XDG_DATA_HOME")) dataHome_ = old;
        ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    }
    void TearDown() override {
        MediaLibrary::setFileNameDateFormatter(nullptr);
        if (dataHome_)
            ::setenv("XDG_DATA_HOME", dataHome_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    // New names carry the day `date`, as if made then.
    static void madeOn(Date date) {
        MediaLibrary::setFileNameDateFormatter([date](Date) { return MediaLibrary::localDateText(date); });
    }

    std::unique_ptr<MediaLibrary> libraryAt(const fs::path& root) {
        location = root;
        return std::make_unique<MediaLibrary>([this] {
            std::lock_guard lock(mutex);
            return location;
        });
    }
    void moveTo(const fs::path& root) {
        std::lock_guard lock(mutex);
        location = root;
    }

    test::ErrorLog log;
    test::TempDir dir;
    std::mutex mutex;
    fs::path location;
    std::optional<std::string> dataHome_;
};

}  // namespace

TEST_F(MediaLibraryTest, FirstStartMakesTheFoldersAndPublishesAnEmptyListing) {
    auto library = libraryAt(dir / "nested" / "library");
    const fs::path root = dir / "nested" / "library";
    EXPECT_EQ(library->rootURL(), root);
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(fs::is_directory(root / ".processing"));
    EXPECT_TRUE(fs::is_directory(root / ".download"));
    EXPECT_EQ(library->processingURL(), root / ".processing");
    EXPECT_EQ(library->temporaryDownloadFolder(), root / ".download");
    // Both working folders stay out of the listing, which a new file joins.
    test::writeFile(root / "a.mp4");
    ASSERT_TRUE(test::eventually([&] { return library->folder()->files().size() == 1; }));
    EXPECT_TRUE(log.errors().empty());
}

// A start whose library lies on a disk that went away, the disk's mount
// folder gone with it: nothing is made in its place on the system disk. The
// data folder is made whole, and so is a location the user chooses now.
TEST_F(MediaLibraryTest, AtAStartALibraryWhoseParentFolderIsGoneIsNotMadeOutsideTheDataFolder) {
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    const fs::path gone = dir / "media" / "disk";
    auto library = libraryAt(gone / "Library");
    EXPECT_FALSE(fs::exists(gone)) << "the library was made where its disk was";
    EXPECT_EQ(log.startingWith("The library folder file://" + (gone / "Library").string() +
                               " is not made: its parent folder is no longer there")
                  .size(),
              1u);
    auto atTheDefault = libraryAt(dir / "data" / "co.sorven.library");
    EXPECT_TRUE(fs::is_directory(dir / "data" / "co.sorven.library" / ".processing"));

    moveTo(dir / "chosen" / "Library");
    atTheDefault->reloadLocation();
    EXPECT_TRUE(fs::is_directory(dir / "chosen" / "Library" / ".processing"));
}

TEST_F(MediaLibraryTest, FoldersThatCannotBeMadeAreLoggedAndTheLibraryStillWorks) {
    test::writeFile(dir / "file");
    const fs::path root = dir / "file" / "library";
    auto library = libraryAt(root);
    const std::string url = "file://" + root.string();
    EXPECT_EQ(log.startingWith("Error creating library at: " + url).size(), 1u);
    EXPECT_EQ(log.startingWith("Error creating processing dir at: " + url + "/.processing").size(), 1u);
    EXPECT_EQ(log.startingWith("Error creating download dir at: " + url + "/.download").size(), 1u);
    EXPECT_EQ(library->rootURL(), root);
    EXPECT_TRUE(library->folder()->files().empty());
}

TEST_F(MediaLibraryTest, NewNamesCountFromOneAndTakeFreedNumbersAgain) {
    madeOn(localTime(2024, 5, 1, 12));
    auto library = libraryAt(dir / "library");
    const fs::path root = dir / "library";
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        const fs::path name = library->filePathURL(SorvenFileType::video);
        EXPECT_EQ(library->filePathURL(SorvenFileType::video), name);  // nothing is reserved
        test::writeFile(name);
        names.push_back(name.filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"2024-05-01_001.mp4", "2024-05-01_002.mp4", "2024-05-01_003.mp4"}));
    fs::remove(root / "2024-05-01_002.mp4");
    EXPECT_EQ(library->filePathURL(SorvenFileType::video), root / "2024-05-01_002.mp4");

    // A folder takes its name as much as a file does.
    fs::create_directory(root / "2024-05-01_001.sorven");
    EXPECT_EQ(library->filePathURL(SorvenFileType::project), root / "2024-05-01_002.sorven");
    EXPECT_EQ(library->filePathURL(SorvenFileType::image), root / "2024-05-01_001.png");
}

TEST_F(MediaLibraryTest, NamesInProcessingCountOnTheDaysDigits) {
    madeOn(localTime(2024, 5, 1, 12));
    auto library = libraryAt(dir / "library");
    const fs::path processing = dir / "library" / ".processing";
    EXPECT_EQ(library->temporaryFilePathURL(SorvenFileType::video), processing / "2024-05-01.mp4");
    test::writeFile(processing / "2024-05-01.mp4");
    EXPECT_EQ(library->temporaryFilePathURL(SorvenFileType::video), processing / "2024-05-002.mp4");
    test::writeFile(processing / "2024-05-002.mp4");
    EXPECT_EQ(library->temporaryFilePathURL(SorvenFileType::video), processing / "2024-05-003.mp4");
    EXPECT_EQ(library->temporaryFilePathURL(SorvenFileType::audio), processing / "2024-05-01.caf");
}

TEST_F(MediaLibraryTest, NamesCarryTheCalendarDayInTheUsersTimeZone) {
    struct Case {
        const char* zone;
        Date date;
        const char* expected;
    };
    const auto utc = [](int y, int m, int d, int h) {
        return std::chrono::sys_days(std::chrono::year(y) / m / d) + std::chrono::hours(h);
    };
    ScopedTimeZone newYork("America/New_York");
    const std::vector<Case> cases = {
        // The last minute of the year and the first of the next, in local time.
        {"America/New_York", localTime(2023, 12, 31, 23, 59), "2023-12-31"},
        {"America/New_York", localTime(2024, 1, 1, 0, 0), "2024-01-01"},
        // One instant, two days: still 2023 in New York, already 2024 at UTC+14.
        {"America/New_York", utc(2024, 1, 1, 3), "2023-12-31"},
        {"Pacific/Kiritimati", utc(2023, 12, 31, 11), "2024-01-01"},
        // The calendar year, not the year of the ISO week the day falls in.
        {"UTC", utc(2024, 12, 30, 12), "2024-12-30"},
        {"UTC", utc(2021, 1, 1, 12), "2021-01-01"},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(MediaLibrary::localDateText(c.date), c.expected) << c.zone;
    }

    // Through the library: a movie made in the last minute of the year.
    madeOn(localTime(2023, 12, 31, 23, 59));
    auto library = libraryAt(dir / "library");
    EXPECT_EQ(library->filePathURL(SorvenFileType::video).filename(), "2023-12-31_001.mp4");
    madeOn(localTime(2024, 1, 1, 0, 0));
    EXPECT_EQ(library->filePathURL(SorvenFileType::video).filename(), "2024-01-01_001.mp4");
}

TEST_F(MediaLibraryTest, ReloadingPublishesANewFolderAndLeavesTheOldOneAlone) {
    auto library = libraryAt(dir / "first");
    test::writeFile(dir / "first" / "old.mp4");
    test::Recorder<std::shared_ptr<LibraryFolder>> published;
    auto subscription = library->folderPublisher().sink(published.adder());
    ASSERT_EQ(published.size(), 1u);
    const auto first = published.values()[0];

    moveTo(dir / "second");
    library->reloadLocation();
    ASSERT_EQ(published.size(), 2u);
    const auto second = published.values()[1];
    EXPECT_NE(second, first);
    EXPECT_EQ(second->url(), dir / "second");
    EXPECT_EQ(library->rootURL(), dir / "second");
    EXPECT_TRUE(fs::is_directory(dir / "second" / ".processing"));
    EXPECT_TRUE(fs::is_directory(dir / "second" / ".download"));
    EXPECT_TRUE(fs::exists(dir / "first" / "old.mp4"));
    EXPECT_FALSE(fs::exists(dir / "second" / "old.mp4"));
    EXPECT_EQ(first->url(), dir / "first");
}

TEST_F(MediaLibraryTest, ClearingTheDownloadFolderKeepsHiddenEntriesAndNeverFollowsLinks) {
    auto library = libraryAt(dir / "library");
    const fs::path download = library->temporaryDownloadFolder();
    fs::create_directories(download / "Studio.sorven" / "Media");
    test::writeFile(download / "Studio.sorven" / "Media" / "cover.png");
    test::writeFile(download / "loose.txt");
    test::writeFile(download / ".keep");
    fs::create_directory(dir / "precious");
    test::writeFile(dir / "precious" / "keep-me.txt");
    fs::create_directory_symlink(dir / "precious", download / "link-to-folder");
    fs::create_directory_symlink(dir / "precious", download / "Studio.sorven" / "inner-link");

    library->clearDownloadFolder();
    EXPECT_EQ(test::treeOf(download), std::vector<std::string>{".keep"});
    EXPECT_TRUE(fs::exists(dir / "precious" / "keep-me.txt"));
    EXPECT_TRUE(log.errors().empty());
}

TEST_F(MediaLibraryTest, ClearingAMissingDownloadFolderIsLogged) {
    auto library = libraryAt(dir / "library");
    fs::remove_all(library->temporaryDownloadFolder());
    library->clearDownloadFolder();
    EXPECT_EQ(
        log.startingWith("Failed to clear download folder: " + library->temporaryDownloadFolder().string()).size(), 1u);
}

// A working folder removed from a library that is still there comes back;
// a library that is gone (nothing where it was, or another folder there:
// the bare mount point of a disk that went away) is never made again, and
// writing goes on once the library is back with its folders.
TEST_F(MediaLibraryTest, WorkingFoldersComeBackOnlyInTheFolderTheLibraryMade) {
    auto library = libraryAt(dir / "library");
    const fs::path root = dir / "library";
    const auto ready = [&] {
        std::vector<std::optional<std::error_code>> errors;
        for (const auto& folder : {library->readyProcessingFolder(), library->readyDownloadFolder()})
            errors.push_back(folder ? std::nullopt : std::optional(folder.error()));
        return errors;
    };
    const std::vector<std::optional<std::error_code>> allReady(2, std::nullopt);
    const std::vector<std::optional<std::error_code>> bothGone(2, make_error_code(LibraryError::gone));

    ASSERT_EQ(ready(), allReady);
    fs::remove(root / ".processing");
    fs::remove(root / ".download");
    EXPECT_EQ(ready(), allReady) << "removed by hand from the library: made again";
    EXPECT_TRUE(fs::is_directory(root / ".processing") && fs::is_directory(root / ".download"));

    // The disk went away, leaving nothing where the library was.
    fs::rename(root, dir / "unplugged");
    EXPECT_EQ(ready(), bothGone);
    EXPECT_FALSE(fs::exists(root));
    // Its bare mount point, an empty folder of another disk.
    fs::create_directory(root);
    EXPECT_EQ(ready(), bothGone);
    EXPECT_TRUE(fs::is_empty(root));
    EXPECT_NE(log.startingWith("The library at file://" + root.string() + " is gone").size(), 0u);

    // Back with its folders, even as another folder (a disk mounted again
    // from another device).
    fs::copy(dir / "unplugged", root, fs::copy_options::recursive);
    EXPECT_EQ(ready(), allReady);
    EXPECT_EQ(make_error_code(LibraryError::gone).message(),
              "The library folder is no longer there: its disk may have been removed.");
}
