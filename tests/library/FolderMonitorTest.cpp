/*
 * Tests a folder monitor that can be started, stopped and started again around a single watch. Its
 * descriptor is -1 while idle, and the tests compare that number with what Linux reports under
 * /proc to see whether the watch is really open. Changes arrive on the monitor's own queue, so the
 * tests poll for them.
 */
#include "kit/scenes/library/FolderMonitor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "library/LibraryTestSupport.h"

using namespace sorven;
namespace fs = std::filesystem;

namespace {

constexpr FileWatch::Events libraryEvents =
    FileWatch::rename | FileWatch::write | FileWatch::extend | FileWatch::deleted;

// Whether the descriptor is an open inotify instance of this process.
bool isOpenWatch(int fd) {
    char target[64] = {};
    const auto link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    // readlink adds no terminating zero, so the length comes from its result; a closed descriptor
    // gives -1 and counts as not open.
    return n > 0 && std::string(target, static_cast<std::size_t>(n)) == "anon_inode:inotify";
}

}  // namespace

TEST(FolderMonitorTest, StartsOnceStopsAndStartsAgain) {
    test::TempDir dir;
    FolderMonitor monitor(dir.path());
    EXPECT_EQ(monitor.monitoredFolderFileDescriptor(), -1);
    // Atomic because the monitor's queue increments it while the test thread polls it.
    std::atomic<int> calls{0};
    monitor.setFolderDidChange([&] {
        EXPECT_TRUE(monitor.folderMonitorQueue()->isCurrent());
        ++calls;
    });

    monitor.startMonitoring(libraryEvents);
    const int fd = monitor.monitoredFolderFileDescriptor();
    ASSERT_NE(fd, -1);
    EXPECT_TRUE(isOpenWatch(fd));
    monitor.startMonitoring(libraryEvents);  // already watching: nothing new is opened
    EXPECT_EQ(monitor.monitoredFolderFileDescriptor(), fd);

    test::writeFile(dir / "a.mp4");
    ASSERT_TRUE(test::eventually([&] { return calls == 1; }));

    monitor.stopMonitoring();
    // Stopping finishes asynchronously, so the descriptor is polled until it is reset before the
    // old number is checked.
    ASSERT_TRUE(test::eventually([&] { return monitor.monitoredFolderFileDescriptor() == -1; }));
    EXPECT_FALSE(isOpenWatch(fd));
    monitor.stopMonitoring();  // idle: nothing to stop

    monitor.startMonitoring(libraryEvents);
    EXPECT_NE(monitor.monitoredFolderFileDescriptor(), -1);
    test::writeFile(dir / "b.mp4");
    // The handler set at the beginning survives the stop, so the count goes on from 1 to 2.
    ASSERT_TRUE(test::eventually([&] { return calls == 2; }));
}

TEST(FolderMonitorTest, AFolderThatCannotBeOpenedIsLoggedAndNeverWatched) {
    test::ErrorLog log;
    test::TempDir dir;
    FolderMonitor monitor(dir / "missing");
    monitor.startMonitoring(libraryEvents);
    EXPECT_EQ(monitor.monitoredFolderFileDescriptor(), -1);
    ASSERT_EQ(log.startingWith("Could not monitor folder at file://" + (dir / "missing").string() + ": ").size(), 1u);
}

TEST(FolderMonitorTest, ReleasingAWatchingMonitorClosesItsWatch) {
    test::TempDir dir;
    // Kept outside the block so that the number can still be checked once the monitor is gone.
    int fd = -1;
    {
        FolderMonitor monitor(dir.path());
        monitor.startMonitoring(libraryEvents);
        fd = monitor.monitoredFolderFileDescriptor();
        ASSERT_TRUE(isOpenWatch(fd));
    }
    // Checked without polling, so the watch must already be closed when the destructor returns.
    EXPECT_FALSE(isOpenWatch(fd));
}
