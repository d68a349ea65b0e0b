// A quit let through ends the main loop whatever dialogs are open: the
// toolkit closes every window as it quits and gives the quit up at the
// first one that refuses, so each open dialog gives way first, as its
// cancel would. The quit is announced as it goes ahead, which is where the
// quit's watchdog starts counting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <chrono>

#include "app/shell/QuitRequests.h"
#include "app/uikit/dialog/DialogView.h"
#include "app/uikit/dialog/DialogWireFrame.h"

namespace sorven::shell {
namespace {

TEST(QuitRequestsTest, AQuitLetThroughEndsTheLoopWithAQuestionAndAProgressDialogOpen) {
    QMainWindow window;
    window.resize(800, 500);
    window.show();
    QApplication::setActiveWindow(&window);
    QuitGuard::Environment nothingExports;
    nothingExports.isExporting = [] { return false; };
    auto* requests = new QuitRequests(std::move(nothingExports), qApp);
    bool announced = false;
    QObject::connect(requests, &QuitRequests::goingAhead, [&] { announced = true; });

    bool cancelled = false, deleted = false;
    DialogOptions question;
    question.title = "Clear timeline clips";
    question.buttons = {DialogButton{"Cancel", [&] { cancelled = true; }, DialogButton::Role::cancel()},
                        DialogButton{"Yes", [&] { deleted = true; }, DialogButton::Role::destructivePrimary()}};
    DialogOptions progress;
    progress.title = "Exporting\u2026";
    progress.progress = true;
    std::vector<std::shared_ptr<DialogView>> views;
    QTimer::singleShot(0, [&] {
        for (const auto& options : {question, progress}) {
            views.push_back(DialogWireFrame::createModule(options));
            views.back()->show();
        }
        QCoreApplication::quit();
    });
    // A quit given up leaves the loop running: end it with another status
    // rather than hang the test.
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    stuck.start(std::chrono::minutes(2));

    EXPECT_EQ(QApplication::exec(), 0) << "the quit was given up";
    ASSERT_EQ(views.size(), 2u);
    for (const auto& view : views) EXPECT_FALSE(view->isShowing());
    EXPECT_TRUE(announced);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(window.isVisible());
    delete requests;
}

}  // namespace
}  // namespace sorven::shell
