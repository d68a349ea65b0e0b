/*
 * Checks the window filter on hand-made records, then a browser reading a test X server, then a
 * browser given no connection. The live tests map their own windows, subscribe sinks to the
 * browser's publishers and wait with test::eventually until a refresh shows the expected state.
 * What the sinks see goes into atomics or into a list under a mutex, so the test body can read it
 * while refreshes go on. Sinks are made before the waits, so that what the browser publishes
 * meanwhile is counted too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "X11TestWindow.h"
#include "kit/live/screen/DisplaysAndWindowsBrowser.h"
#include "tests/support/TestSupport.h"

namespace sorven {
namespace {

// Only the presence of the variable counts; set to an empty value it still turns the live tests
// on.
bool browserHasX11() { return std::getenv("SORVEN_TEST_X11") != nullptr; }

// Logging reads the build constants.
[[maybe_unused]] const bool browserConstantsConfigured = (test::configureConstantsForTests(), true);

// The kernel's name for this process, which Linux cuts to 15 characters, so a longer program name
// comes back shortened. If the file can't be read the name stays empty.
std::string ownProcessName() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The pointer leads into the vector passed in, so a caller that reads the record must keep that
// vector alive. Callers passing browser.windows() directly only compare the result with nullptr.
const WindowRecord* find(const std::vector<WindowRecord>& windows, std::uint32_t id) {
    auto it = std::find_if(windows.begin(), windows.end(), [&](const WindowRecord& w) { return w.id() == id; });
    return it == windows.end() ? nullptr : &*it;
}

TEST(DisplaysAndWindowsBrowserTest, FilterKeepsOnlyTitledOwnedNormalOnScreenWindowsOver100) {
    auto window = [](std::optional<std::string> title, double w, double h, std::int64_t layer, bool onScreen,
                     std::optional<std::string> owner) {
        // Shared by all calls of the lambda, so the rows get the ids 1 to 8 in table order and
        // each can be found again by id after filtering.
        static std::uint32_t next = 1;
        return ShareableWindow{next++, std::move(title), {0, 0, w, h}, layer, onScreen, std::move(owner), {}};
    };
    // The first row passes every condition, one above the size limit on both sides. Each later row
    // breaks exactly one of them, so a failing row names the condition that went wrong.
    struct Case {
        const char* what;
        ShareableWindow window;
        bool kept;
    } cases[] = {
        {"101 x 101", window("a", 101, 101, 0, true, "app"), true},
        {"exactly 100 wide", window("a", 100, 300, 0, true, "app"), false},
        {"exactly 100 tall", window("a", 300, 100, 0, true, "app"), false},
        {"no title", window(std::nullopt, 400, 300, 0, true, "app"), false},
        {"empty title", window("", 400, 300, 0, true, "app"), false},
        {"another layer", window("a", 400, 300, 1, true, "app"), false},
        {"off screen", window("a", 400, 300, 0, false, "app"), false},
        {"no owner", window("a", 400, 300, 0, true, std::nullopt), false},
    };
    std::vector<ShareableWindow> all;
    for (const auto& c : cases) all.push_back(c.window);
    auto kept = DisplaysAndWindowsBrowser::filterRelevantWindows(all);
    for (const auto& c : cases) {
        // Looked up by id, not by position, since the kept list is shorter than the table.
        bool found = std::any_of(kept.begin(), kept.end(),
                                 [&](const ShareableWindow& w) { return w.windowID == c.window.windowID; });
        EXPECT_EQ(found, c.kept) << c.what;
    }
}

TEST(DisplaysAndWindowsBrowserTest, ListsTheDisplayAndTheRelevantWindowAndRepublishesOnlyOnChange) {
    SORVEN_REQUIRE_SERVICE(browserHasX11(), "Xvfb (SORVEN_TEST_X11)");
    // The process id keeps these titles apart from those of other test processes on the same
    // server.
    const auto suffix = std::to_string(getpid());
    test::X11TestWindow red("Red " + suffix, 400, 300, 0xFF0000);
    // Exactly 100 wide, the largest width the filter still drops. At x = 500 it stays clear of the
    // red window, which spans 10 to 410.
    test::X11TestWindow narrow("Narrow " + suffix, 100, 300, 0x00FF00, 500, 10);
    ASSERT_TRUE(red.isValid() && narrow.isValid());

    auto connection = X11Connection::open();
    ASSERT_TRUE(connection);
    DisplaysAndWindowsBrowser browser(connection);
    // Read once, the lists are already there when it says so.
    std::atomic<int> displaysWhenListed{-1};
    // The displays are counted inside the callback, at the moment the browser says it has listed.
    // The value stays -1 if it never says so.
    auto listedSink = browser.listedPublisher().sink([&](bool listed) {
        if (listed) displaysWhenListed = int(browser.displays().size());
    });
    // Other tests map windows on the same server meanwhile, so the rule is
    // checked on what is published: never the same list twice in a row.
    std::mutex mutex;
    std::vector<std::vector<WindowRecord>> published;
    std::atomic<int> refreshes{0};
    auto windowsSink = browser.windowsPublisher().sink([&](const std::vector<WindowRecord>& windows) {
        std::lock_guard lock(mutex);
        published.push_back(windows);
    });
    auto contentSink = browser.shareableContentPublisher().sink([&](const auto&) { ++refreshes; });
    // Compares neighbours only: A, B, A passes, while A, A fails. With fewer than two lists there
    // is nothing to compare and it passes.
    auto neverTheSameTwice = [&] {
        std::lock_guard lock(mutex);
        for (std::size_t i = 1; i < published.size(); ++i)
            if (published[i] == published[i - 1]) return false;
        return true;
    };

    ASSERT_TRUE(
        test::eventually([&] { return find(browser.windows(), red.id()) != nullptr; }, std::chrono::seconds(10)));
    // A copy of its own, so that the pointer found in it stays valid through the checks below.
    const auto windows = browser.windows();
    const auto* listed = find(windows, red.id());
    EXPECT_EQ(listed->name(), "Red " + suffix);
    // The owner is expected under the process name, not under the "ScreenTest" class the window
    // also carries.
    EXPECT_EQ(listed->ownerName(), ownProcessName());
    EXPECT_EQ(listed->bounds().width, 400);
    EXPECT_EQ(listed->bounds().height, 300);
    // No question of timing: the narrow window was mapped before the browser was built, and this
    // list already holds the red one.
    EXPECT_EQ(find(windows, narrow.id()), nullptr);
    ASSERT_EQ(browser.displays().size(), 1u);
    EXPECT_TRUE(browser.listed());
    EXPECT_EQ(displaysWhenListed, 1);
    ASSERT_TRUE(browser.shareableContent());
    const auto& display = (*browser.shareableContent())->displays.at(0);
    EXPECT_EQ(display.displayID, browser.displays()[0]);
    EXPECT_EQ(display.frame.width, 1280);
    EXPECT_EQ(display.frame.height, 720);
    // Named as the server's display settings name it, not by its output number.
    EXPECT_EQ(display.name, "screen");
    EXPECT_EQ(browser.displayName(display.displayID), std::optional<std::string>("screen"));
    // With a single display listed, the next id up names nothing.
    EXPECT_EQ(browser.displayName(display.displayID + 1), std::nullopt);

    // Two more refreshes: the content comes every time, a window list only
    // when it changed.
    const int refreshesBefore = refreshes;
    ASSERT_TRUE(test::eventually([&] { return refreshes >= refreshesBefore + 2; }, std::chrono::seconds(10)));
    EXPECT_TRUE(neverTheSameTwice());

    // Only _NET_WM_NAME changes here; WM_NAME keeps the "Red" title, so the new name has to come
    // from the former. The request is flushed without a round trip, hence the wait.
    red.setTitle("Renamed " + suffix);
    ASSERT_TRUE(test::eventually(
        [&] {
            auto now = browser.windows();
            const auto* w = find(now, red.id());
            return w && w->name() == "Renamed " + suffix;
        },
        std::chrono::seconds(10)));
    EXPECT_TRUE(neverTheSameTwice());

    red.close();
    EXPECT_TRUE(
        test::eventually([&] { return find(browser.windows(), red.id()) == nullptr; }, std::chrono::seconds(10)));
}

TEST(DisplaysAndWindowsBrowserTest, WithoutAServerItStaysEmptyForGood) {
    SORVEN_REQUIRE_SERVICE(browserHasX11(), "Xvfb (SORVEN_TEST_X11)");
    DisplaysAndWindowsBrowser inert(nullptr);
    // Nothing will ever be read: its empty lists are final from the start.
    EXPECT_TRUE(inert.listed());
    DisplaysAndWindowsBrowser live(X11Connection::open());
    // The live browser serves as the clock: that the inert one stays silent means something only
    // once refreshes had time to happen.
    std::atomic<int> inertValues{0}, liveRefreshes{0};
    auto inertSink = inert.displaysPublisher().sink([&](const auto&) { ++inertValues; });
    auto liveSink = live.shareableContentPublisher().sink([&](const auto&) { ++liveRefreshes; });
    // The live browser's ticks show that time for two refreshes has passed.
    ASSERT_TRUE(test::eventually([&] { return liveRefreshes >= 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(inertValues, 1);  // only the initial empty list on subscription
    EXPECT_FALSE(inert.shareableContent());
    EXPECT_TRUE(inert.windows().empty());
}

}  // namespace
}  // namespace sorven
