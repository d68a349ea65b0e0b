/*
 * Checks a folder listing that is published again when the folder on disk changes, using real
 * temporary folders. `Watched` holds the folder's queue until its recorder has subscribed, so
 * publication 0 is the initial empty value and publication 1 the first listing; several tests
 * index or count on that. Changes arrive asynchronously, so the tests wait on the recorded
 * listings, and drain the queue where a late publication would spoil a count. The last test leaves
 * the watching out and runs the listing in its two steps, names first and file details second.
 */
#include "kit/scenes/library/LibraryFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>

#include "kit/platform/Clock.h"
#include "kit/scenes/library/LibraryListing.h"
#include "library/LibraryTestSupport.h"
#include "support/Recorder.h"

using namespace sorven;
namespace fs = std::filesystem;
using Files = LibraryFolder::Files;

namespace {

std::vector<std::string> names(const Files& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(fs::path(f.path).filename().string());
    return out;
}

bool holds(const Files& files, const std::string& name) {
    for (const auto& n : names(files))
        if (n == name) return true;
    return false;
}

// Falls back to the modification time where no birth time is reported. A link is measured itself,
// not its target, and a path that cannot be read gives the epoch, since the structure starts
// zeroed.
std::chrono::system_clock::time_point birthTime(const fs::path& path) {
    struct statx info {};
    ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info);
    const auto& t = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

// File times come from a coarse clock: wait until a new item would be born
// later than `path`, so creation order shows in the times.
void waitForLaterTime(const fs::path& path) {
    // The probe sits beside `path`, so both get their times from the same file system. It is
    // created anew in each round because writing to an existing file does not change its birth
    // time.
    const fs::path probe = path.string() + ".probe";
    ASSERT_TRUE(test::eventually([&] {
        test::writeFile(probe);
        const bool later = birthTime(probe) > birthTime(path);
        fs::remove(probe);
        return later;
    }));
}

// The folder's queue is held until the test has subscribed, so the
// publications always start with the initial empty value, then the first
// listing, however slowly the test thread runs.
std::shared_ptr<DispatchQueue> heldQueue(std::shared_future<void> release) {
    auto queue = std::make_shared<DispatchQueue>("co.sorven.libraryFolder");
    // The task keeps its own copy of the shared future, so it can still wait on it after this
    // function has returned.
    queue->post([release] { release.wait(); });
    return queue;
}

struct Watched {
    // `gate` is declared before `folder` because members are initialized in declaration order and
    // the queue made here already needs its future.
    explicit Watched(const fs::path& path) : folder(path, heldQueue(gate.get_future().share())) {
        subscription = folder.filesPublisher().sink(published.adder());
        gate.set_value();
    }
    // Whether some publication satisfies `match`, waiting for one.
    bool waitFor(const std::function<bool(const Files&)>& match) {
        // Looks through the whole history, not just the latest value, so a listing that was soon
        // replaced still counts.
        return test::eventually([&] {
            for (const auto& files : published.values())
                if (match(files)) return true;
            return false;
        });
    }
    std::promise<void> gate;
    LibraryFolder folder;
    test::Recorder<Files> published;
    Cancellable subscription;
};

}  // namespace

// Plain folders and links to them are left out, as are `.DS_Store` and `Upper.SORVEN`, whose
// extension is in capitals; the hidden `.notes.txt` is listed. The waits between the three listed
// items give them distinct times, without which their order could not be predicted.
TEST(LibraryFolderTest, ListsWhatTheLibraryShowsNewestFirst) {
    test::TempDir dir;
    test::writeFile(dir / ".DS_Store");
    fs::create_directory(dir / ".processing");
    fs::create_directory(dir / ".download");
    fs::create_directory(dir / "Clips");
    fs::create_directory(dir / "Upper.SORVEN");
    fs::create_directory(dir / "linked-target");
    fs::create_directory_symlink(dir / "linked-target", dir / "Linked");  // a link to a folder is a folder
    test::writeFile(dir / "a.mp4", std::string(1234, 'x'));
    waitForLaterTime(dir / "a.mp4");
    fs::create_directory(dir / "Studio.sorven");
    test::writeFile(dir / "Studio.sorven" / "proj.data", std::string(100000, 'x'));
    waitForLaterTime(dir / "Studio.sorven");
    test::writeFile(dir / ".notes.txt");

    Watched watched(dir.path());
    ASSERT_TRUE(watched.published.waitFor(2));  // the initial empty value, then the first listing
    const Files files = watched.published.values()[1];
    EXPECT_EQ(names(files), (std::vector<std::string>{".notes.txt", "Studio.sorven", "a.mp4"}));
    EXPECT_EQ(files[2].size, 1234u);
    EXPECT_EQ(files[2].creationDate, birthTime(dir / "a.mp4"));
    // A package is listed with its own entry's size, not its contents'.
    EXPECT_LT(files[1].size, 100000u);
    EXPECT_TRUE(files[1].isTimeline());
    EXPECT_EQ(files[2].filePathURL, "file://" + (dir / "a.mp4").string());
}

TEST(LibraryFolderTest, FollowsCreationRenameAndDeletion) {
    test::TempDir dir;
    Watched watched(dir.path());
    ASSERT_TRUE(watched.published.waitFor(2));
    EXPECT_TRUE(watched.published.values()[1].empty());

    const auto created = MonotonicTime::now();
    test::writeFile(dir / "clip.mp4");
    ASSERT_TRUE(watched.waitFor([](const Files& f) { return holds(f, "clip.mp4"); }));
    const auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicTime::now() - created);
    std::cout << "created file listed after " << latency.count() << " ms" << std::endl;
    ::testing::Test::RecordProperty("created_to_listed_ms", static_cast<int>(latency.count()));

    fs::rename(dir / "clip.mp4", dir / "renamed.mp4");
    ASSERT_TRUE(watched.waitFor([](const Files& f) { return holds(f, "renamed.mp4") && !holds(f, "clip.mp4"); }));
    fs::remove(dir / "renamed.mp4");
    ASSERT_TRUE(test::eventually([&] {
        // One snapshot serves both checks, so a new publication cannot slip in between them. At
        // least two values are there since the first wait, so `size() - 2` stays in range.
        const auto values = watched.published.values();
        return values.back().empty() && holds(values[values.size() - 2], "renamed.mp4");
    }));
}

TEST(LibraryFolderTest, EveryEventIsOneCompleteListingInOrder) {
    test::TempDir dir;
    Watched watched(dir.path());
    ASSERT_TRUE(watched.published.waitFor(2));
    const std::vector<std::string> added = {"1.mp4", "2.mp4", "3.mp4", "4.mp4", "5.mp4"};
    for (const auto& name : added) test::writeFile(dir / name);
    // Five files on top of the two opening publications make 7. A listing may already hold files
    // whose own events are still queued, so sizes such as 3, 5, 5, 5, 5 are valid and only a
    // decrease is wrong.
    ASSERT_TRUE(watched.published.waitFor(2 + added.size()));
    const auto values = watched.published.values();
    // Listings never go backwards: each holds at least what the one before held.
    for (std::size_t i = 2; i < values.size(); ++i) EXPECT_GE(values[i].size(), values[i - 1].size());
    EXPECT_EQ(values.back().size(), added.size());
    // Once this empty task has run, the work queued before it is done, so a surplus publication
    // would show in the count.
    watched.folder.queue()->sync([] {});
    EXPECT_EQ(watched.published.size(), 2 + added.size());
}

TEST(LibraryFolderTest, TheFolderItselfRenamedOrDeletedGivesAnEmptyListing) {
    test::TempDir dir;
    fs::create_directory(dir / "root");
    test::writeFile(dir / "root" / "a.mp4");
    Watched watched(dir / "root");
    ASSERT_TRUE(watched.waitFor([](const Files& f) { return holds(f, "a.mp4"); }));
    fs::rename(dir / "root", dir / "elsewhere");
    ASSERT_TRUE(test::eventually([&] { return watched.published.values().back().empty(); }));
    // Back in place: the watch followed the folder, an explicit reload sees it again.
    fs::rename(dir / "elsewhere", dir / "root");
    watched.folder.reload();
    ASSERT_TRUE(test::eventually([&] { return holds(watched.published.values().back(), "a.mp4"); }));

    const auto before = watched.published.size();
    fs::remove_all(dir / "root");
    ASSERT_TRUE(test::eventually(
        [&] { return watched.published.size() > before && watched.published.values().back().empty(); }));
}

TEST(LibraryFolderTest, AMissingFolderIsListedOnceAsEmptyAndNeverWatched) {
    test::ErrorLog log;
    test::TempDir dir;
    Watched watched(dir / "missing");
    ASSERT_TRUE(watched.published.waitFor(2));
    EXPECT_TRUE(watched.published.values()[1].empty());
    EXPECT_EQ(watched.folder.folderMonitor().monitoredFolderFileDescriptor(), -1);
    EXPECT_EQ(log.startingWith("Could not monitor folder at ").size(), 1u);
}

TEST(LibraryFolderTest, AReleasedFolderStopsWatching) {
    test::TempDir dir;
    Watched witness(dir.path());
    test::Recorder<Files> published;
    Cancellable subscription;
    {
        LibraryFolder folder(dir.path());
        subscription = folder.filesPublisher().sink(published.adder());
        // This folder's queue is not held, so its first listing may come before the subscription
        // and only one publication can be counted on. The sync below lets that listing finish, so
        // the count taken later is stable.
        ASSERT_TRUE(test::eventually([&] { return published.size() >= 1 && witness.published.size() >= 2; }));
        folder.queue()->sync([] {});
    }
    const auto before = published.size();
    test::writeFile(dir / "late.mp4");
    // A folder still held on the same path sees the change; the released one
    // publishes nothing more.
    ASSERT_TRUE(witness.waitFor([](const Files& f) { return holds(f, "late.mp4"); }));
    EXPECT_EQ(published.size(), before);
}

TEST(LibraryFolderTest, VanishedEntriesGetNoSizeAndTheTimeOfListing) {
    test::TempDir dir;
    test::writeFile(dir / "kept.mp4", "12345");
    test::writeFile(dir / "gone.mp4", "12345");
    auto entries = listedLibraryEntries(dir.path());
    ASSERT_EQ(entries.size(), 2u);
    // Deleting between the two steps imitates a file that disappears while the folder is being
    // listed.
    fs::remove(dir / "gone.mp4");
    const auto before = std::chrono::system_clock::now();
    const Files files = libraryRecords(entries);
    ASSERT_EQ(files.size(), 2u);
    const auto& gone = fs::path(files[0].path).filename() == "gone.mp4" ? files[0] : files[1];
    EXPECT_EQ(gone.size, 0u);
    EXPECT_GE(gone.creationDate, before);
    // Listed "now", it sorts ahead of the older file.
    EXPECT_EQ(fs::path(files[0].path).filename(), "gone.mp4");
}
