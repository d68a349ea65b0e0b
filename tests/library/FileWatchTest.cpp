/*
 * Checks that changes to a watched folder arrive as event flags, in order and on the queue given
 * at the start. The tests make real changes in a temporary folder, wait until a recorder holds the
 * expected number of calls and then compare them. Filtering, cancelling and a failed start are
 * covered too. Delivery is asynchronous, so proving that nothing more came needs an extra step,
 * such as emptying the queue.
 */
#include "kit/platform/FileWatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "kit/platform/DispatchQueue.h"
#include "library/LibraryTestSupport.h"
#include "support/Recorder.h"

using namespace sorven;
namespace fs = std::filesystem;

namespace {

using Events = FileWatch::Events;
constexpr Events all = FileWatch::write | FileWatch::extend | FileWatch::rename | FileWatch::deleted;

class FileWatchTest : public ::testing::Test {
protected:
    std::unique_ptr<FileWatch> watch(const fs::path& path, Events events, test::Recorder<Events>& seen) {
        std::error_code error;
        // The callback runs on the queue, not on the test's thread, and checks that itself before
        // recording. A failed start gives a null pointer and fills in the error.
        auto watch = FileWatch::start(
            path, events, queue,
            [this, add = seen.adder()](Events e) {
                EXPECT_TRUE(queue->isCurrent());
                add(e);
            },
            error);
        EXPECT_TRUE(watch) << error.message();
        return watch;
    }

    test::TempDir dir;
    std::shared_ptr<DispatchQueue> queue = std::make_shared<DispatchQueue>("co.sorven.test.fileWatch");
};

}  // namespace

TEST_F(FileWatchTest, EachChangeIsOneCallWithItsEvents) {
    const fs::path folder = dir / "watched";
    fs::create_directory(folder);
    test::writeFile(dir / "outside.txt");
    test::Recorder<Events> seen;
    auto w = watch(folder, all, seen);

    // A new entry in the folder reports both flags in a single call, whereas a removal reports
    // only write.
    const Events added = FileWatch::write | FileWatch::extend;
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<Events> expected;
    };
    // The order matters, as each step works on what earlier ones left behind. A rename inside
    // counts as a removal and an addition, hence two calls. The last step also gives two, because
    // Studio.sorven is still in the folder and is removed before the folder itself.
    const std::vector<Step> steps = {
        {"create a file", [&] { test::writeFile(folder / "a.mp4"); }, {added}},
        {"rename inside", [&] { fs::rename(folder / "a.mp4", folder / "b.mp4"); }, {FileWatch::write, added}},
        {"move out", [&] { fs::rename(folder / "b.mp4", dir / "b.mp4"); }, {FileWatch::write}},
        {"move in", [&] { fs::rename(dir / "outside.txt", folder / "in.txt"); }, {added}},
        {"make a folder", [&] { fs::create_directory(folder / "Studio.sorven"); }, {added}},
        {"delete", [&] { fs::remove(folder / "in.txt"); }, {FileWatch::write}},
        {"rename the folder", [&] { fs::rename(folder, dir / "moved"); }, {FileWatch::rename}},
        {"delete the folder", [&] { fs::remove_all(dir / "moved"); }, {FileWatch::write, FileWatch::deleted}},
    };
    std::size_t count = 0;
    for (const auto& step : steps) {
        step.change();
        // A running total over all steps; the wait ends once this step's calls are in, and only
        // the tail of the record is compared.
        count += step.expected.size();
        ASSERT_TRUE(seen.waitFor(count)) << step.what;
        const auto values = seen.values();
        EXPECT_EQ(std::vector<Events>(values.end() - static_cast<long>(step.expected.size()), values.end()),
                  step.expected)
            << step.what;
    }
    // Catches calls beyond those expected, which the comparison of tails could miss.
    EXPECT_EQ(seen.size(), count);
}

TEST_F(FileWatchTest, OnlyTheAskedEventsAreDelivered) {
    const fs::path folder = dir / "watched";
    fs::create_directory(folder);
    test::Recorder<Events> seen;
    auto w = watch(folder, FileWatch::rename, seen);
    test::writeFile(folder / "a.mp4");
    fs::rename(folder, dir / "moved");
    ASSERT_TRUE(seen.waitFor(1));
    // The empty block waits its turn on the queue, so a call for the file written earlier would be
    // in the record by now if it had not been filtered out.
    queue->sync([] {});
    EXPECT_EQ(seen.values(), std::vector<Events>{FileWatch::rename});
}

TEST_F(FileWatchTest, CancelStopsDeliveryThenRunsItsHandlerOnTheQueue) {
    const fs::path folder = dir / "watched";
    fs::create_directory(folder);
    test::Recorder<Events> cancelled, witness;
    auto w = watch(folder, all, cancelled);
    // A second watch on the same folder that stays active. It shows that later changes really were
    // reported, so silence from the cancelled one means something.
    auto other = watch(folder, all, witness);
    test::writeFile(folder / "a.mp4");
    ASSERT_TRUE(cancelled.waitFor(1));

    test::Recorder<bool> cancelHandler;
    w->cancel([this, add = cancelHandler.adder()] { add(queue->isCurrent()); });
    w->cancel([add = cancelHandler.adder()] { add(false); });  // only the first call's handler runs
    EXPECT_TRUE(w->isCancelled());
    ASSERT_TRUE(cancelHandler.waitFor(1));
    EXPECT_EQ(cancelHandler.values(), std::vector<bool>{true});

    for (const char* name : {"b.mp4", "c.mp4", "d.mp4"}) test::writeFile(folder / name);
    // One call for a.mp4 and one for each of the three new files make four.
    ASSERT_TRUE(witness.waitFor(4));
    queue->sync([] {});
    EXPECT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelHandler.size(), 1u);
}

TEST_F(FileWatchTest, AFolderThatCannotBeOpenedIsNotWatched) {
    std::error_code error;
    auto w = FileWatch::start(
        dir / "missing", all, queue, [](Events) {}, error);
    EXPECT_FALSE(w);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}
