// runOnMain with a Qt object as the owner: the request runs on the loop
// with the object while it lives, and is dropped once the object is gone;
// a request without an owner runs as its own task.
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/model/shared/MainThread.h"
#include "app/uikit/QtRunOnMain.h"
#include "kit/platform/VirtualExecutor.h"

namespace sorven {
namespace {

TEST(QtRunOnMain, RunsWithTheWidgetWhileItLivesAndDropsTheRequestOnceItIsGone) {
    VirtualExecutor main;
    std::vector<std::string> steps;
    auto* kept = new QWidget;
    kept->setObjectName("kept");
    auto* gone = new QWidget;
    runOnMain(&main, kept, [&](QWidget& w) { steps.push_back(w.objectName().toStdString()); });
    runOnMain(
        &main, QPointer<QWidget>(gone), [&] { steps.push_back("gone"); }, MainHop::alwaysPost);
    EXPECT_TRUE(steps.empty()) << "off the loop every request waits for it";
    delete gone;
    main.runPending();
    EXPECT_EQ(steps, std::vector<std::string>{"kept"});

    // On the thread that pumps the loop a request runs at once, unless the
    // caller asks for the loop's next task; a widget gone by then is skipped.
    MainThread gui(&main);
    runOnMain(&gui, kept, [&] { steps.push_back("now"); });
    runOnMain(
        &gui, kept, [&] { steps.push_back("next"); }, MainHop::alwaysPost);
    EXPECT_EQ(steps.back(), "now");
    delete kept;
    main.runPending();
    EXPECT_EQ(steps, (std::vector<std::string>{"kept", "now"}));
}

TEST(QtRunOnMain, ARequestWithoutAnOwnerRunsOnceAsTheLoopsTask) {
    VirtualExecutor main;
    int runs = 0;
    runOnMain(&main, [&] { ++runs; });
    runOnMain(
        &main, [&] { ++runs; }, MainHop::alwaysPost);
    EXPECT_EQ(runs, 0);
    main.runPending();
    EXPECT_EQ(runs, 2);
    runOnMain(
        nullptr, [&] { ++runs; }, MainHop::alwaysPost);
    EXPECT_EQ(runs, 3) << "without a loop it runs at once";
}

}  // namespace
}  // namespace sorven
