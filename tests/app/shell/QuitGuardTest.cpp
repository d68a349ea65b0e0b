// Quitting while an export runs: the question and its two answers, one
// question at a time, and no question when nothing would be lost.
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "app/model/shell/QuitGuard.h"

namespace sorven::shell {
namespace {

using test::RecordedDialogs;

struct Guarded {
    Guarded() {
        QuitGuard::Environment e;
        e.isExporting = [this] { return exporting; };
        e.dialogs = &dialogs;
        e.showMainWindow = [this] { steps.push_back("main window"); };
        e.quit = [this] { steps.push_back("quit"); };
        guard = std::make_unique<QuitGuard>(std::move(e));
    }
    // Runs the action of the last question's choice of that title.
    void answer(const std::string& title) {
        ASSERT_FALSE(dialogs.messages.empty());
        for (const auto& choice : dialogs.messages.back().choices)
            if (choice.title == title) {
                if (choice.action) choice.action();
                return;
            }
        FAIL() << "no choice " << title;
    }

    bool exporting = false;
    RecordedDialogs dialogs;
    std::vector<std::string> steps;
    std::unique_ptr<QuitGuard> guard;
};

TEST(QuitGuardTest, WithoutAnExportTheApplicationQuitsAtOnce) {
    Guarded g;
    EXPECT_TRUE(g.guard->shouldQuit());
    EXPECT_TRUE(g.dialogs.messages.empty());
    EXPECT_TRUE(g.steps.empty());
}

TEST(QuitGuardTest, DuringAnExportTheQuestionShowsOverTheMainWindowOnceAndCancelKeepsTheApplication) {
    Guarded g;
    g.exporting = true;
    EXPECT_FALSE(g.guard->shouldQuit());
    ASSERT_EQ(g.dialogs.messages.size(), 1u);
    const DialogMessage& question = g.dialogs.messages[0];
    EXPECT_EQ(question.title, "An export is running. Quit and lose it?");
    ASSERT_EQ(question.choices.size(), 2u);
    EXPECT_EQ(question.choices[0].title, "Quit");
    EXPECT_EQ(question.choices[1].title, "Cancel");
    // Escape and closing the question answer Cancel, never Quit.
    EXPECT_EQ(question.choices[1].role, DialogChoice::Role::cancel);
    EXPECT_NE(question.choices[0].role, DialogChoice::Role::primary) << "Return would lose the export";
    EXPECT_EQ(g.steps, (std::vector<std::string>{"main window"}));

    // A second way of quitting while the question shows asks nothing more.
    EXPECT_FALSE(g.guard->shouldQuit());
    EXPECT_EQ(g.dialogs.messages.size(), 1u);

    g.answer("Cancel");
    EXPECT_EQ(g.steps, (std::vector<std::string>{"main window"})) << "Cancel quit the application";
    // Asked again on the next quit.
    EXPECT_FALSE(g.guard->shouldQuit());
    EXPECT_EQ(g.dialogs.messages.size(), 2u);
}

TEST(QuitGuardTest, QuitGoesAheadAndTheQuitItAsksForIsNotAskedAboutAgain) {
    Guarded g;
    g.exporting = true;
    EXPECT_FALSE(g.guard->shouldQuit());
    g.answer("Quit");
    EXPECT_EQ(g.steps, (std::vector<std::string>{"main window", "quit"}));
    EXPECT_TRUE(g.guard->shouldQuit());
    EXPECT_EQ(g.dialogs.messages.size(), 1u);
}

TEST(QuitGuardTest, AnExportThatEndedWhileTheQuestionShowedNoLongerHoldsTheQuit) {
    Guarded g;
    g.exporting = true;
    EXPECT_FALSE(g.guard->shouldQuit());
    g.answer("Cancel");
    g.exporting = false;
    EXPECT_TRUE(g.guard->shouldQuit());
}

TEST(QuitGuardTest, TheQuestionClosesItselfWhenTheExportEndsAndTheNextQuitGoesAhead) {
    Guarded g;
    g.exporting = true;
    EXPECT_FALSE(g.guard->shouldQuit());
    ASSERT_EQ(g.dialogs.shown.size(), 1u);
    // An answered question is the user's to close: the export's end leaves it.
    g.answer("Cancel");
    g.guard->exportEnded();
    EXPECT_FALSE(g.dialogs.shown[0]->dismissed);

    EXPECT_FALSE(g.guard->shouldQuit());
    ASSERT_EQ(g.dialogs.shown.size(), 2u);
    g.exporting = false;
    g.guard->exportEnded();
    EXPECT_TRUE(g.dialogs.shown[1]->dismissed) << "the question outlived its export";
    EXPECT_EQ(g.steps, (std::vector<std::string>{"main window", "main window"})) << "nothing quit by itself";
    // Nothing to lose any more: the next quit is not asked about.
    EXPECT_TRUE(g.guard->shouldQuit());
    EXPECT_EQ(g.dialogs.messages.size(), 2u);
}

}  // namespace
}  // namespace sorven::shell
