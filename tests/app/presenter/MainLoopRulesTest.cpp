// How requests reach the main loop (`runOnMain`), and the thread checks at
// the entry points of the screens' presenters and models: a call from the
// thread that made them and pumps the loop passes, a worker's stops the
// process and names the method.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/account/presenter/LoginRegisterInteractor.h"
#include "app/account/presenter/LoginRegisterPresenter.h"
#include "app/account/presenter/UserMenuPresenter.h"
#include "app/composition/editors/model/OverlayScreenSharePresenter.h"
#include "app/composition/model/CameraDrawerModel.h"
#include "app/composition/model/FilterDrawerModel.h"
#include "app/composition/model/ScenesDrawerModel.h"
#include "app/library/presenter/LibraryInteractor.h"
#include "app/library/presenter/LibraryPresenter.h"
#include "app/model/shared/MainThread.h"
#include "app/model/shared/RunOnMain.h"
#include "app/streamui/model/StreamSheetModel.h"
#include "app/timelineui/model/ClipEditHistory.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/core/UndoManager.h"
#include "kit/platform/VirtualExecutor.h"

namespace sorven {
namespace {

// Stands in for the object a request belongs to; the order of its steps is the order in which the
// requests ran.
struct Owner {
    std::vector<std::string> steps;
};

// The executor runs posted work only inside runPending, on the calling thread, so the test decides
// when the loop turns and can look at the steps before and after.
TEST(RunOnMain, RunsAtOnceOnTheLoopOrAsItsNextTaskAndOnlyWhileTheOwnerLives) {
    VirtualExecutor main;
    auto owner = std::make_shared<Owner>();
    const auto record = [](const char* step) { return [step](Owner& o) { o.steps.push_back(step); }; };

    // Off the loop's tasks every request waits for the loop.
    runOnMain(&main, owner, record("off the loop"));
    // With no task running, alwaysPost changes nothing: this request queues behind the one above,
    // and both run in the order they were made.
    runOnMain(&main, owner, record("off the loop, posted"), MainHop::alwaysPost);
    EXPECT_TRUE(owner->steps.empty());
    main.runPending();
    EXPECT_EQ(owner->steps, (std::vector<std::string>{"off the loop", "off the loop, posted"}));

    // Within a task, at once unless the caller asks for the next task.
    owner->steps.clear();
    // Traced: "later" is queued behind the running task, "now" runs inside its own call, then the
    // task adds "task ends". The single runPending below also runs work posted while it is
    // draining, so "later" comes last.
    main.post([&] {
        runOnMain(&main, owner, record("later"), MainHop::alwaysPost);
        runOnMain(&main, owner, record("now"));
        owner->steps.push_back("task ends");
    });
    main.runPending();
    EXPECT_EQ(owner->steps, (std::vector<std::string>{"now", "task ends", "later"}));

    // An owner gone before the loop gets there: nothing runs, at once or later.
    bool ran = false;
    // The test keeps only a weak reference, so that the reset below really ends the owner.
    std::weak_ptr<Owner> weak = owner;
    // The owner still lives when this is queued, so the request has to look for it again when its
    // turn comes, not only when it is made.
    runOnMain(&main, weak, [&] { ran = true; });
    owner.reset();
    main.runPending();
    runOnMain(&main, weak, [&] { ran = true; });
    // Without a loop a request runs inside the call, so this checks that the immediate path looks
    // for the owner too.
    runOnMain(nullptr, weak, [&] { ran = true; });
    main.runPending();
    EXPECT_FALSE(ran);
}

TEST(RunOnMain, WithoutALoopOrOnTheThreadThatPumpsItTheRequestRunsAtOnce) {
    VirtualExecutor main;
    auto owner = std::make_shared<Owner>();
    runOnMain(nullptr, owner, [](Owner& o) { o.steps.push_back("no loop"); });
    // There is no queue to post to, so even alwaysPost runs before the call returns.
    runOnMain(
        nullptr, owner, [](Owner& o) { o.steps.push_back("no loop, posted"); }, MainHop::alwaysPost);
    // Made on this thread, which then counts as the loop's: a request through it runs at once
    // although no task is running. The bare executor in the test above made the same kind of
    // request wait.
    MainThread gui(&main);
    runOnMain(&gui, owner, [](Owner& o) { o.steps.push_back("gui thread"); });
    EXPECT_EQ(owner->steps, (std::vector<std::string>{"no loop", "no loop, posted", "gui thread"}));

    // Another thread's request still waits for the loop.
    std::thread worker([&] { runOnMain(&gui, owner, [](Owner& o) { o.steps.push_back("worker"); }); });
    // Joining first means the worker's call has returned, so the count can be read without a race,
    // and three steps show that the request was queued and not run on the worker.
    worker.join();
    EXPECT_EQ(owner->steps.size(), 3u);
    main.runPending();
    EXPECT_EQ(owner->steps.back(), "worker");
}

// Each case makes its object on this thread (which counts as the loop's)
// and returns one entry point to call; the call passes here and stops the
// process from a worker.
struct CheckedEntry {
    // Also the start of the pattern the death test looks for, so it must match the name in the
    // check's message.
    const char* method;
    // Making and calling are split so that they can happen on different threads. The returned
    // function shares ownership of its object, which therefore outlives make; the executor is only
    // referred to and must outlive both.
    std::function<std::function<void()>(VirtualExecutor& main)> make;
};

// The list is built once and holds only factories. Each make call creates a new object on the
// caller's executor, so the two tests share no state.
const std::vector<CheckedEntry>& checkedEntries() {
    static const std::vector<CheckedEntry> entries = {
        {"LibraryInteractor::openURL",
         [](VirtualExecutor& main) -> std::function<void()> {
             library::LibraryInteractor::Environment e;
             // Only the loop is set. The call must get through with everything else at its
             // default, since the passing test runs it to the end.
             e.main = &main;
             // The registry holds the interactor; the entry holds both.
             auto notificationCenter = std::make_shared<SorvenNotificationCenter>();
             auto interactor = library::LibraryInteractor::make(std::move(e), *notificationCenter);
             return [notificationCenter, interactor] { interactor->openURL("https://example.invalid/"); };
         }},
        {"LibraryPresenter::renameFailed",
         [](VirtualExecutor& main) -> std::function<void()> {
             library::LibraryPresenter::Environment e;
             e.main = &main;
             auto presenter = std::make_shared<library::LibraryPresenter>(std::move(e), nullptr);
             return [presenter] { presenter->renameFailed(); };
         }},
        {"LoginRegisterPresenter::viewWillAppear",
         [](VirtualExecutor& main) -> std::function<void()> {
             account::LoginRegisterPresenter::Environment e;
             e.main = &main;
             auto presenter = std::make_shared<account::LoginRegisterPresenter>(std::move(e));
             return [presenter] { presenter->viewWillAppear(); };
         }},
        {"LoginRegisterInteractor::loginUser",
         [](VirtualExecutor& main) -> std::function<void()> {
             account::LoginRegisterInteractor::Environment e;
             e.main = &main;
             auto interactor = std::make_shared<account::LoginRegisterInteractor>(false, std::move(e));
             return [interactor] { interactor->loginUser("access", "refresh"); };
         }},
        {"UserMenuPresenter::resyncCalendar",
         [](VirtualExecutor& main) -> std::function<void()> {
             account::UserMenuPresenter::Environment e;
             e.main = &main;
             auto presenter = std::make_shared<account::UserMenuPresenter>(std::move(e));
             return [presenter] { presenter->resyncCalendar(); };
         }},
        {"OverlayScreenSharePresenter::didShowDrawer",
         [](VirtualExecutor& main) -> std::function<void()> {
             auto presenter = std::make_shared<editors::OverlayScreenSharePresenter>(nullptr, main);
             return [presenter] { presenter->didShowDrawer(); };
         }},
        {"CameraDrawerModel::numberOfItems",
         [](VirtualExecutor& main) -> std::function<void()> {
             auto model = std::make_shared<composition::CameraDrawerModel>(&main);
             // The result is dropped: only whether the call gets past the thread check matters.
             return [model] { (void)model->numberOfItems(0); };
         }},
        {"FilterDrawerModel::pick",
         [](VirtualExecutor& main) -> std::function<void()> {
             auto model = std::make_shared<composition::FilterDrawerModel>(&main);
             return [model] { (void)model->pick(0); };
         }},
        {"ScenesDrawerModel::numberOfItems",
         [](VirtualExecutor& main) -> std::function<void()> {
             composition::ScenesDrawerModel::Environment e;
             e.main = &main;
             auto model = std::make_shared<composition::ScenesDrawerModel>(std::move(e));
             return [model] { (void)model->numberOfItems(composition::ScenesDrawerModel::newSceneSection + 1); };
         }},
        {"StreamSheetModel::pressStream",
         [](VirtualExecutor& main) -> std::function<void()> {
             streamui::StreamSheetModel::Environment e;
             e.main = &main;
             auto model = std::make_shared<streamui::StreamSheetModel>(std::move(e), false, "");
             return [model] { model->pressStream(); };
         }},
        {"ClipEditHistory::clear",
         [](VirtualExecutor& main) -> std::function<void()> {
             // The history is built on this manager, so the entry holds both and the manager is
             // still there when clear runs.
             auto undo = std::make_shared<UndoManager>();
             auto history =
                 std::make_shared<timelineui::ClipEditHistory>(*undo, timelineui::ClipEditHistory::Hooks{}, &main);
             return [undo, history] { history->clear(); };
         }},
    };
    return entries;
}

// A failed check ends the process, so getting through the loop is the whole assertion.
TEST(MainLoopChecks, EntryPointsPassOnTheThreadThatMadeThem) {
    for (const auto& entry : checkedEntries()) {
        SCOPED_TRACE(entry.method);
        VirtualExecutor main;
        // The call is made outside any task of the executor, so being on the right thread has to
        // be enough. The returned function is a temporary and lets go of its object at the end of
        // this statement; what the call posted runs next, while the executor still exists.
        entry.make(main)();
        main.runPending();
    }
}

TEST(MainLoopChecksDeathTest, AnEntryPointCalledFromAWorkerStopsAndNamesTheMethod) {
    // The statement starts a thread, so the child runs the test binary afresh instead of going on
    // from a fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& entry : checkedEntries()) {
        SCOPED_TRACE(entry.method);
        // The argument entry.make(main) is evaluated before the worker starts, so the object is
        // made on the child's own thread and only the call happens on the worker. For the last
        // case the output must match "ClipEditHistory::clear.*must run on mainThread_". If the
        // call returned, the worker would be joined, the child would survive the statement and the
        // expectation would fail.
        EXPECT_DEATH(
            {
                VirtualExecutor main;
                std::thread worker(entry.make(main));
                worker.join();
            },
            std::string(entry.method) + ".*must run on mainThread_");
    }
}

}  // namespace
}  // namespace sorven
