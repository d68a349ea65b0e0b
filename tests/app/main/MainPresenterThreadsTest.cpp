// The program picture arrives on the thread that composed it while the main
// loop switches, adds and removes scenes and finally lets the module go:
// every picture reaches the preview's sink until then and none after, with
// no shared state touched off the main loop (run under ThreadSanitizer by
// the tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MainScreenHarness.h"

namespace sorven::mainscreen::test {
namespace {

TEST(MainPresenterThreadsTest, PicturesFromAWorkerReachThePreviewWhileScenesSwitchAndStopWithTheModule) {
    MainScreenHarness h;
    h.timeline.set(h.project(std::vector<std::string>{"A", "B", "C"}));
    h.build();
    auto picture = PixelBuffer::create(PixelFormat::nv12FullRange, 64, 36);
    ASSERT_TRUE(picture);
    auto sample = SampleBuffer::wrap(*picture, SampleTimingInfo{});
    ASSERT_TRUE(sample);

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread composer([&] {
        while (!stop.load()) {
            h.pictures.send(*sample);
            sent.fetch_add(1);
        }
    });
    const auto pictures = h.view->pictures;
    while (sent.load() < 200) std::this_thread::yield();
    for (int round = 0; round < 50; ++round) {
        h.presenter->selectNextScene();
        h.presenter->addNewScene();
        h.presenter->deleteScene(h.timeline.get()->currentScene());
        h.presenter->selectPreviousScene();
        h.main.runPending();
    }
    EXPECT_GT(pictures->load(), 0);

    // The module goes while pictures still come.
    h.view->presenter.reset();
    h.presenter.reset();
    h.view.reset();
    // Pictures are handed over inside `send`, on the composer's thread: once
    // it has sent again, a hand-over under way at the reset is over.
    const int gone = sent.load();
    while (sent.load() < gone + 2) std::this_thread::yield();
    const int shown = pictures->load();
    while (sent.load() < gone + 200) std::this_thread::yield();
    stop = true;
    composer.join();
    EXPECT_EQ(pictures->load(), shown);
}

}  // namespace
}  // namespace sorven::mainscreen::test

namespace sorven::mainscreen::test {
namespace {

// The presenter and interactor are the main loop's: the test's own thread,
// which builds them and advances the virtual loop, may call them; a worker
// may not, and the check says where the call came from.
TEST(MainPresenterThreadsDeathTest, AnEntryPointCalledFromAWorkerStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto fromWorker = [](const std::function<void(MainScreenHarness&)>& call) {
        MainScreenHarness h;
        h.timeline.set(h.project(std::vector<std::string>{"A", "B"}));
        h.build();
        h.presenter->selectNextScene();
        h.main.runPending();
        std::thread worker([&] { call(h); });
        worker.join();
    };
    EXPECT_DEATH(fromWorker([](MainScreenHarness& h) { h.presenter->selectPreviousScene(); }),
                 "MainPresenter::selectPreviousScene.*must run on mainThread_");
    EXPECT_DEATH(fromWorker([](MainScreenHarness& h) { h.presenter->interactor()->trackGrid(true); }),
                 "MainInteractor::trackGrid.*must run on mainThread_");
}

}  // namespace
}  // namespace sorven::mainscreen::test
