// The dialog module in real widgets, offscreen: its button stack, its keys,
// its progress bar, text validation, requests made before it is built and
// where it opens.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <cmath>

#include "app/model/uikit/Palette.h"
#include "app/model/uikit/WindowPlacement.h"
#include "app/uikit/CustomButton.h"
#include "app/uikit/dialog/DialogView.h"
#include "app/uikit/dialog/DialogWireFrame.h"

namespace sorven {
namespace {

// A main window for the dialogs to open over.
class DialogTest : public testing::Test {
protected:
    void SetUp() override {
        window_.resize(800, 500);
        window_.show();
        window_.activateWindow();
        QApplication::setActiveWindow(&window_);
    }

    std::vector<CustomButton*> buttonsOf(const DialogView& view) {
        const auto found = view.dialog()->findChildren<CustomButton*>();
        return {found.begin(), found.end()};
    }

    QMainWindow window_;
};

DialogButton button(std::string title, DialogButton::Role role, std::function<void()> action = {}) {
    return DialogButton{std::move(title), std::move(action), role};
}

TEST_F(DialogTest, MoreThanTwoButtonsStackVerticallyAtTheWiderWidth) {
    const auto normal = DialogButton::Role::normal(Color(0x101010, 1), Color(0xFFFFFF, 1));
    struct Case {
        std::size_t count;
        int width;
        bool vertical;
    };
    for (const Case c : {Case{1, 132, false}, Case{2, 132, false}, Case{3, 232, true}}) {
        SCOPED_TRACE(c.count);
        DialogOptions options;
        options.title = "Choose";
        for (std::size_t i = 0; i < c.count; ++i) options.buttons.push_back(button("B" + std::to_string(i), normal));
        auto view = DialogWireFrame::createModule(options);
        view->show();
        const auto buttons = buttonsOf(*view);
        ASSERT_EQ(buttons.size(), c.count);
        for (CustomButton* b : buttons) {
            EXPECT_EQ(b->size(), QSize(c.width, 32));
            EXPECT_EQ(b->cornerRadius(), 4);
            EXPECT_EQ(b->borderWidth(), 1);
        }
        if (c.count > 1) {
            const QPoint first = buttons[0]->geometry().topLeft();
            const QPoint second = buttons[1]->geometry().topLeft();
            EXPECT_EQ(first.x() == second.x(), c.vertical);
            EXPECT_EQ(first.y() < second.y(), c.vertical);
        }
        view->dismiss();
    }
}

TEST_F(DialogTest, ReturnClicksThePrimaryAndEscapeTheCancelButton) {
    std::vector<std::string> ran;
    DialogOptions options;
    options.title = "Delete all clips?";
    options.buttons = {button("Cancel", DialogButton::Role::cancel(), [&] { ran.push_back("cancel"); }),
                       button("Delete", DialogButton::Role::primary(), [&] { ran.push_back("delete"); })};
    auto view = DialogWireFrame::createModule(options);
    view->show();
    ASSERT_TRUE(view->isShowing());
    EXPECT_TRUE(view->dialog()->isVisible());
    EXPECT_EQ(view->dialog()->parentWidget(), &window_);
    EXPECT_EQ(view->dialog()->windowModality(), Qt::WindowModal);

    QTest::keyClick(view->dialog(), Qt::Key_Return);
    EXPECT_EQ(ran, std::vector<std::string>{"delete"});
    EXPECT_FALSE(view->isShowing());
    EXPECT_FALSE(view->dialog()->isVisible());

    view->show();
    QTest::keyClick(view->dialog(), Qt::Key_Escape);
    EXPECT_EQ(ran, (std::vector<std::string>{"delete", "cancel"}));
    EXPECT_FALSE(view->isShowing());
}

// "Log in is not available" and its kind: one Ok, nothing to answer. Escape
// and the Close key put it away as the window manager's close does; a
// question with a Cancel is answered Cancel by the Close key.
TEST_F(DialogTest, ANoticeWithOnlyOkClosesWithEscapeAndTheCloseKey) {
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        SCOPED_TRACE(key.toString().toStdString());
        DialogOptions options;
        options.title = "Log in is not available";
        options.message = "Sorven is running as the root user.";
        options.buttons = {DialogButton::ok()};
        auto view = DialogWireFrame::createModule(options);
        view->show();
        ASSERT_TRUE(view->dialog()->isVisible());
        QTest::keySequence(view->dialog(), key);
        EXPECT_FALSE(view->isShowing());
        EXPECT_FALSE(view->dialog()->isVisible());
    }
    std::vector<std::string> ran;
    DialogOptions question;
    question.title = "Delete the clip?";
    question.buttons = {button("Cancel", DialogButton::Role::cancel(), [&] { ran.push_back("cancel"); }),
                        button("Yes", DialogButton::Role::destructivePrimary(), [&] { ran.push_back("yes"); })};
    auto view = DialogWireFrame::createModule(question);
    view->show();
    QTest::keySequence(view->dialog(), QKeySequence::Close);
    EXPECT_EQ(ran, std::vector<std::string>{"cancel"});
    EXPECT_FALSE(view->isShowing());
}

// The button the keyboard starts on is the one that looks like the
// default: on a question whose answer loses something that is Cancel,
// filled as a primary button, and the losing answer is painted as such.
TEST_F(DialogTest, ADestructiveQuestionStartsOnAFilledCancelAndPaintsTheAnswerDestructive) {
    DialogOptions options;
    options.title = "Clear timeline clips";
    options.buttons = {DialogButton::cancel(), button("Yes", DialogButton::Role::destructivePrimary())};
    auto view = DialogWireFrame::createModule(options);
    view->show();
    view->dialog()->activateWindow();
    QApplication::setActiveWindow(view->dialog());
    CustomButton* cancel = nullptr;
    CustomButton* yes = nullptr;
    for (CustomButton* b : buttonsOf(*view)) (b->text() == "Cancel" ? cancel : yes) = b;
    ASSERT_TRUE(cancel && yes);
    EXPECT_TRUE(cancel->hasFocus()) << "the keyboard starts elsewhere";
    EXPECT_EQ(cancel->backgroundColor(), Palette::brand1());
    EXPECT_EQ(yes->backgroundColor(), Palette::destructive());
    EXPECT_NE(yes->backgroundColor(), cancel->backgroundColor());

    // A plain question keeps its primary answer filled, and starts there.
    DialogOptions plain;
    plain.buttons = {DialogButton::cancel(), DialogButton::ok()};
    auto second = DialogWireFrame::createModule(plain);
    view->dismiss();
    second->show();
    for (CustomButton* b : buttonsOf(*second))
        EXPECT_EQ(b->backgroundColor(), b->text() == "Ok" ? Palette::brand1() : Palette::secondaryButtonBackground())
            << b->text().toStdString();
    second->dismiss();
}

// A window manager writes the toolkit's title ("Exporting… — Sorven") in
// the dialog's title bar beside its buttons: the dialog leaves it the room.
TEST_F(DialogTest, AProgressDialogIsWideEnoughForItsTitleInAWindowManagersTitleBar) {
    QGuiApplication::setApplicationDisplayName("Sorven");
    DialogOptions options;
    options.title = "Exporting\u2026";
    options.progress = true;
    options.buttons = {button("Move to background", DialogButton::Role::primary())};
    auto view = DialogWireFrame::createModule(options);
    view->dialog()->setWindowTitle("Exporting\u2026");
    view->show();
    const int title = view->dialog()->fontMetrics().horizontalAdvance("Exporting\u2026 \u2014 Sorven");
    EXPECT_GE(view->dialog()->width(), title + int(WindowPlacement::titleBarControls)) << view->dialog()->width();
    view->dismiss();
}

TEST_F(DialogTest, WithOnlyNormalButtonsNeitherKeyDoesAnything) {
    int clicks = 0;
    DialogOptions options;
    options.buttons = {
        button("Later", DialogButton::Role::normal(Color(0, 0, 0, 1), Color(1, 1, 1, 1)), [&] { ++clicks; })};
    auto view = DialogWireFrame::createModule(options);
    view->show();
    QTest::keyClick(view->dialog(), Qt::Key_Return);
    QTest::keyClick(view->dialog(), Qt::Key_Escape);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(view->isShowing());
    view->dismiss();
}

TEST_F(DialogTest, ProgressAcceptsZeroToHundredAndIgnoresTheRest) {
    DialogOptions options;
    options.title = "Downloading";
    options.progress = true;
    auto view = DialogWireFrame::createModule(options);
    view->show();
    QProgressBar* bar = view->progressBar();
    ASSERT_TRUE(bar->isVisibleTo(view->dialog()));
    EXPECT_TRUE(buttonsOf(*view).empty());
    EXPECT_EQ(bar->maximum(), 0);  // indeterminate

    for (double ignored : {-1.0, 101.0, std::nan("")}) view->setProgress(ignored);
    EXPECT_EQ(bar->maximum(), 0);

    view->setProgress(0);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    view->setProgress(42.5);
    const int at = bar->value();
    EXPECT_NEAR(100.0 * at / bar->maximum(), 42.5, 0.1);
    for (double ignored : {-0.5, 100.5, 101.0}) view->setProgress(ignored);
    EXPECT_EQ(bar->value(), at);
    view->setProgress(100);
    EXPECT_EQ(bar->value(), bar->maximum());

    // No buttons: closing the window is left to the owner.
    view->dialog()->close();
    EXPECT_TRUE(view->isShowing());
    view->dismiss();
    EXPECT_FALSE(view->isShowing());
}

TEST_F(DialogTest, RequestsBeforeTheViewIsBuiltRunInOrderOnceItIs) {
    DialogOptions options;
    options.progress = true;
    auto view = std::make_shared<DialogView>(std::make_unique<DialogPresenter>(options));
    view->setProgress(30);
    view->show();
    view->setProgress(60);
    EXPECT_FALSE(view->isShowing());
    view->setupView();
    EXPECT_TRUE(view->isShowing());
    EXPECT_NEAR(100.0 * view->progressBar()->value() / view->progressBar()->maximum(), 60, 0.1);
    view->dismiss();
}

TEST_F(DialogTest, TextValidationDrivesThePrimaryButtonFromTheFirstChange) {
    std::vector<std::string> seen;
    DialogOptions options;
    options.title = "Rename scene";
    options.textField = true;
    options.textFieldInitialValue = "";
    options.isTextFieldValid = [](const std::string& text) { return !text.empty(); };
    options.textFieldUpdateCallback = [&](const std::string& text) { seen.push_back(text); };
    options.buttons = {DialogButton::cancel(), button("Rename", DialogButton::Role::primary())};
    auto view = DialogWireFrame::createModule(options);
    view->show();
    ASSERT_NE(view->primaryButton(), nullptr);
    // The invalid initial text is not judged until it changes.
    EXPECT_TRUE(view->primaryButton()->isEnabled());

    QTest::keyClicks(view->textField(), "ab");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "ab"}));
    EXPECT_TRUE(view->primaryButton()->isEnabled());
    QTest::keyClick(view->textField(), Qt::Key_Backspace);
    QTest::keyClick(view->textField(), Qt::Key_Backspace);
    EXPECT_EQ(seen.back(), "");
    EXPECT_FALSE(view->primaryButton()->isEnabled());

    // Return in the field with the primary disabled does nothing.
    QTest::keyClick(view->textField(), Qt::Key_Return);
    EXPECT_TRUE(view->isShowing());
    view->dismiss();
}

TEST_F(DialogTest, AnActionOpeningAnotherDialogRunsBeforeTheFirstCloses) {
    std::shared_ptr<DialogView> second;
    std::weak_ptr<DialogView> weakFirst;
    bool firstShowingDuringAction = false;
    DialogOptions options;
    options.buttons = {button("Next", DialogButton::Role::primary(), [&] {
        firstShowingDuringAction = weakFirst.lock()->isShowing();
        second = DialogWireFrame::createError("Failed", "The pack could not be opened.");
        second->show();
    })};
    auto first = DialogWireFrame::createModule(options);
    weakFirst = first;
    first->show();
    QDialog* firstWindow = first->dialog();
    // The caller lets go: the shown dialog keeps itself alive.
    first.reset();
    ASSERT_FALSE(weakFirst.expired());
    QTest::keyClick(firstWindow, Qt::Key_Return);
    EXPECT_TRUE(firstShowingDuringAction);
    ASSERT_TRUE(second && second->isShowing());
    // Opened over the main window, not over the dialog that was closing.
    EXPECT_EQ(second->dialog()->parentWidget(), &window_);
    // Closed, the first dialog is let go, its window deleted later.
    EXPECT_FALSE(firstWindow->isVisible());
    EXPECT_TRUE(weakFirst.expired());
    second->dismiss();
}

TEST_F(DialogTest, ADestructiveQuestionStartsOnCancelAndASecondDialogKeepsOffItsButtons) {
    // The quit question's Quit is a plain button; a "cannot be undone"
    // question's Yes looks primary. Neither is what the keyboard gives.
    bool confirmed = false;
    const auto confirm = [&] { confirmed = true; };
    const std::pair<const char*, DialogButton> answers[] = {
        {"a plain answer", button("Quit", DialogButton::Role::normal(Color(0, 0, 0, 0), Color(1, 1, 1, 1)), confirm)},
        {"a destructive primary answer", button("Yes", DialogButton::Role::destructivePrimary(), confirm)},
    };
    std::shared_ptr<DialogView> first;
    for (const auto& [form, answer] : answers) {
        SCOPED_TRACE(form);
        DialogOptions question;
        question.title = "Quit and lose it?";
        question.buttons = {DialogButton::cancel(), answer};
        first = DialogWireFrame::createModule(question);
        for (const auto key : {Qt::Key_Space, Qt::Key_Return}) {
            first->show();
            ASSERT_TRUE(first->isShowing());
            QApplication::setActiveWindow(first->dialog());
            ASSERT_EQ(QApplication::focusWidget(), first->cancelButton()) << "the keyboard starts on the answer";
            // Space answers the button the keyboard is on; Return the default.
            QTest::keyClick(QApplication::focusWidget(), key);
            EXPECT_FALSE(confirmed);
            EXPECT_FALSE(first->isShowing());
        }
    }

    first->show();
    DialogOptions outcome;
    outcome.title = "Video exported successfully";
    outcome.buttons = {button("Open Library", DialogButton::Role::normal(Color(0, 0, 0, 0), Color(1, 1, 1, 1))),
                       DialogButton::ok()};
    auto second = DialogWireFrame::createModule(outcome);
    second->show();
    ASSERT_TRUE(second->isShowing());
    QRect questionButtons;
    for (CustomButton* b : buttonsOf(*first)) questionButtons |= QRect(b->mapToGlobal(QPoint()), b->size());
    const QRect outcomeFrame = second->dialog()->frameGeometry();
    EXPECT_FALSE(outcomeFrame.intersects(questionButtons))
        << "the second dialog at " << outcomeFrame.x() << "," << outcomeFrame.y() << " covers the question's buttons";
    // Both over the main window's screen.
    EXPECT_TRUE(window_.screen()->availableGeometry().contains(outcomeFrame));
    second->dismiss();
    first->dismiss();
}

TEST(DialogWithoutActiveWindow, ADialogOpensOverTheWindowThatAskedElseTheMainWindowNeverATrayIcon) {
    // A tray icon's window comes first among the top-level windows.
    QWidget tray(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
    tray.setGeometry(760, 0, 24, 24);
    tray.show();
    QMainWindow main;
    main.setGeometry(40, 40, 500, 400);
    main.show();
    QWidget library(nullptr, Qt::Window);
    library.setGeometry(300, 100, 400, 300);
    library.show();
    DialogView::setMainWindow(&main);
    QApplication::setActiveWindow(nullptr);

    auto overMain = DialogWireFrame::createError("Video exported successfully", "Saved to your Library");
    overMain->show();
    ASSERT_TRUE(overMain->isShowing());
    EXPECT_EQ(overMain->dialog()->parentWidget(), &main);
    EXPECT_LE((overMain->dialog()->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
    overMain->dismiss();

    auto asked = DialogWireFrame::createError("Library location updated", "Moved");
    asked->setHost(&library);
    QApplication::setActiveWindow(&main);
    asked->show();
    EXPECT_EQ(asked->dialog()->parentWidget(), &library);
    EXPECT_LE((asked->dialog()->frameGeometry().center() - library.frameGeometry().center()).manhattanLength(), 2);
    asked->dismiss();
    DialogView::setMainWindow(nullptr);
}

TEST(DialogWithoutWindow, ShowWithNoWindowShowsNothing) {
    auto view = DialogWireFrame::createError("Failed", "No window");
    view->show();
    EXPECT_FALSE(view->isShowing());
    EXPECT_FALSE(view->dialog()->isVisible());
}

// The application quits with dialogs open: newest first, each gives way as
// its cancel would, or as its only answer would when it has just that one;
// one with neither (two answers, or a progress bar whatever its buttons)
// just goes. From then a
// dialog the toolkit asks to close (it closes every window as it quits)
// closes, so none holds the quit. The quit's mark stays for the rest of the
// process; ctest runs each test in a process of its own.
TEST_F(DialogTest, WhenTheApplicationQuitsEveryOpenDialogGivesWayAndNoneRefusesToClose) {
    std::vector<std::string> ran;
    const auto note = [&ran](std::string what) { return [&ran, what] { ran.push_back(what); }; };
    const auto plain = DialogButton::Role::normal(Color(0, 0, 0, 0), Color(1, 1, 1, 1));
    DialogOptions question;
    question.title = "Clear timeline clips";
    question.buttons = {DialogButton{"Cancel", note("cancel"), DialogButton::Role::cancel()},
                        button("Yes", DialogButton::Role::destructivePrimary(), note("yes"))};
    DialogOptions notice;
    notice.title = "Recording failed";
    notice.buttons = {button("Ok", DialogButton::Role::primary(), note("ok"))};
    DialogOptions outcome;
    outcome.title = "Video exported successfully";
    outcome.buttons = {button("Open Library", plain, note("open library")),
                       button("Ok", DialogButton::Role::primary(), note("outcome ok"))};
    DialogOptions progress;
    progress.title = "Exporting\u2026";
    progress.progress = true;
    // Its one button sends the work on elsewhere; it answers nothing.
    progress.buttons = {button("Move to background", DialogButton::Role::primary(), note("background"))};

    std::vector<std::shared_ptr<DialogView>> views;
    for (const auto& options : {question, notice, outcome, progress}) {
        views.push_back(DialogWireFrame::createModule(options));
        views.back()->show();
        ASSERT_TRUE(views.back()->isShowing()) << *options.title;
    }
    DialogView::giveWayToQuit();
    for (const auto& view : views) {
        EXPECT_FALSE(view->isShowing()) << view->dialog()->windowTitle().toStdString();
        EXPECT_FALSE(view->dialog()->isVisible());
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"ok", "cancel"}));

    // One that opens while the application ends closes when asked.
    auto late = DialogWireFrame::createModule(progress);
    late->show();
    ASSERT_TRUE(late->isShowing());
    EXPECT_TRUE(late->dialog()->close());
    EXPECT_FALSE(late->isShowing());
}

}  // namespace
}  // namespace sorven
