// The menus as the user meets them: the real menu bar's actions driven by
// the shell's commands, over the settings of a private home.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "ShellTestSupport.h"
#include "app/model/shell/ApplicationMenu.h"
#include "app/shell/MainMenuBar.h"
#include "kit/core/Log.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/reactive/Published.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven::shell {
namespace {

using test::RecordedDialogs;

// Drives a real menu bar and a real project opener, while every effect outside them is a closure
// that writes to a field of the fixture. A test sets the fields that steer an answer, clicks or
// calls the menu, pumps the main loop where the answer is posted, then reads the counters and
// lists.
class ApplicationMenuTest : public testing::Test {
protected:
    ApplicationMenuTest() {
        ProjectOpener::Environment projects;
        projects.dialogs = &dialogs;
        projects.load = [](const std::filesystem::path& package) {
            return Timeline::load(package, ProjectContext::standalone());
        };
        projects.makeCurrent = [this](std::shared_ptr<Timeline> timeline) { current = std::move(timeline); };
        // The save is counted at once, but its answer is posted to the main loop, so nothing that
        // waits for the save happens before pump(). The error is copied at the call: changing
        // saveError afterwards does not alter an answer already on its way.
        projects.saveCurrent = [this](std::function<void(std::error_code)> done) {
            ++saves;
            MainLoop::shared().post([done, error = saveError] { done(error); });
        };
        opener = std::make_unique<ProjectOpener>(std::move(projects));

        ApplicationMenu::Environment e;
        e.items = bar.items();
        e.dialogs = &dialogs;
        e.projects = opener.get();
        e.main = &MainLoop::shared();
        // An empty status compares unequal to started, so before the first status arrives this
        // reports no recording.
        e.isRecording = [this] { return status.get() == RecordingStatus::started; };
        e.makeNewProject = [this] { ++newProjects; };
        // Posts its answer like the save does, with the folder as it stood at the call; an empty
        // optional plays the user cancelling the chooser.
        e.chooseProjectFolder = [this](std::function<void(std::optional<std::filesystem::path>)> chosen) {
            MainLoop::shared().post([chosen, folder = chosenFolder] { chosen(folder); });
        };
        e.raiseMainWindow = [this] { ++raised; };
        e.setMainWindowFloating = [this](bool floating) { floatingCalls.push_back(floating); };
        // Stores how many window switches were made so far rather than a plain count of calls,
        // which lets a test prove the order of the two callbacks.
        e.floatingModeToggled = [this] { toggledAfterSwitches.push_back(floatingCalls.size()); };
        e.openSupportPage = [this](const std::string& path) { pages.push_back(path); };
        // Answers inside the call, unlike the save and the folder chooser, so tests of the report
        // copy need no pump().
        e.copyDebugInfo = [this](std::function<void(std::string)> done) { done(copyError); };
        menu = std::make_shared<ApplicationMenu>(std::move(e));
    }

    // The condition is never true, so the loop runs for the whole 50 ms. That gives chained posts
    // time to finish, and it also serves checks that nothing happened, where there is no event to
    // wait for.
    void pump() {
        MainLoop::shared().runUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    // Declared first so that it is set up before the menu bar and the menu, and torn down after
    // them.
    test::ShellSettingsHome home;
    RecordedDialogs dialogs;
    MainMenuBar bar;
    Published<std::optional<RecordingStatus>> status{std::nullopt};
    // The menu is given a bare pointer to this opener, so it is built before the menu and declared
    // above it, which makes the fixture release the menu first.
    std::unique_ptr<ProjectOpener> opener;
    std::shared_ptr<ApplicationMenu> menu;
    std::shared_ptr<Timeline> current;
    std::error_code saveError;
    std::optional<std::filesystem::path> chosenFolder;
    std::string copyError;
    int saves = 0, newProjects = 0, raised = 0;
    std::vector<bool> floatingCalls;
    // How many window switches had happened when the main screen was told.
    std::vector<std::size_t> toggledAfterSwitches;
    std::vector<std::string> pages;
};

TEST_F(ApplicationMenuTest, ARecordingDisablesTheProjectLibraryAndBitRateItemsUntilItEnds) {
    const std::vector<QAction*> gated{bar.newProject,         bar.open,
                                      bar.fileExportTimeline, bar.bitrateLow,
                                      bar.bitrateMedium,      bar.bitrateHigh,
                                      bar.libraryLocation,    bar.deleteAllScenes,
                                      bar.deleteAllClips,     bar.timelineExportTimeline};
    // Reads the states in the order of the gated list, so a mismatch shows by its position which
    // item is wrong. The expected vectors hold ten values and must grow with the list.
    auto enabled = [&] {
        std::vector<bool> states;
        for (QAction* a : gated) states.push_back(a->isEnabled());
        return states;
    };
    menu->bindRecordingGate(status.publisher());
    EXPECT_EQ(enabled(), std::vector<bool>(10, true));

    status.set(RecordingStatus::started);
    pump();
    EXPECT_EQ(enabled(), std::vector<bool>(10, false));
    // What a recording leaves alone stays usable.
    EXPECT_TRUE(bar.cameraGrid->isEnabled());
    EXPECT_TRUE(bar.copyDebugInfo->isEnabled());

    status.set(RecordingStatus::ended);
    pump();
    EXPECT_EQ(enabled(), std::vector<bool>(10, true));
}

TEST_F(ApplicationMenuTest, ABitRateChoiceIsStoredAndMarksOnlyItsItem) {
    menu->setBitrateMarks();
    EXPECT_TRUE(bar.bitrateMedium->isChecked()) << "medium is the default";

    // Through the action, as a click reaches it: Qt's own flip of the mark is undone.
    QObject::connect(bar.bitrateHigh, &QAction::triggered,
                     [&] { menu->bitrateItemClicked(bar.item(bar.bitrateHigh)); });
    // The connected lambda runs inside trigger(), so the setting and the marks can be checked
    // without pumping.
    bar.bitrateHigh->trigger();
    EXPECT_EQ(PersistentSettings::selectedBitrate().wrappedValue(), Bitrate::high);
    EXPECT_FALSE(bar.bitrateLow->isChecked());
    EXPECT_FALSE(bar.bitrateMedium->isChecked());
    EXPECT_TRUE(bar.bitrateHigh->isChecked());
}

TEST_F(ApplicationMenuTest, TogglesStartFromTheSettingsAndAlwaysOnTopTwiceEndsWhereItBegan) {
    PersistentSettings::cameraGridOn().setWrappedValue(true);
    menu->setToggleMarks();
    EXPECT_TRUE(bar.cameraGrid->isChecked());
    EXPECT_TRUE(bar.watermark->isChecked()) << "the watermark is on by default";
    EXPECT_FALSE(bar.alwaysOnTop->isChecked());

    QObject::connect(bar.cameraGrid, &QAction::triggered, [&] { menu->cameraGridClicked(bar.item(bar.cameraGrid)); });
    // The mark starts checked and Qt clears it before the handler runs. A handler that merely
    // inverted the mark it found would leave it checked again.
    bar.cameraGrid->trigger();
    EXPECT_FALSE(bar.cameraGrid->isChecked());

    auto* item = bar.item(bar.alwaysOnTop);
    // Called directly, without Qt's own flip, so the final mark comes from the handler alone.
    menu->alwaysOnTopClicked(item);
    menu->alwaysOnTopClicked(item);
    EXPECT_FALSE(bar.alwaysOnTop->isChecked());
    EXPECT_EQ(floatingCalls, (std::vector<bool>{true, false}));
    // One switch had happened at the first notice and two at the second. Had the main screen been
    // told before the window switched, this would read 0 and 1.
    EXPECT_EQ(toggledAfterSwitches, (std::vector<std::size_t>{1, 2}));
}

TEST_F(ApplicationMenuTest, NewProjectSavesFirstAndAFailedSaveKeepsTheProject) {
    menu->newProjectClicked();
    pump();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(newProjects, 1);

    // Must be set before the click, because the save copies the error when it is called.
    saveError = std::make_error_code(std::errc::no_space_on_device);
    menu->newProjectClicked();
    pump();
    EXPECT_EQ(newProjects, 1);
    ASSERT_EQ(dialogs.titles(), std::vector<std::string>{"Unable to save project"});
    EXPECT_EQ(dialogs.messages[0].message, saveError.message());
}

TEST_F(ApplicationMenuTest, OpenSavesFirstAndADamagedProjectIsLoggedByLengthAndDigestAndKeepsTheOpenOne) {
    // Declared before the log sink that writes to it by reference, so it is destroyed after it.
    std::vector<std::string> errors;
    auto logs = Log::logs().sink([&](const Log::Entry& e) {
        if (e.level == Log::Level::error) errors.push_back(e.message);
    });
    const auto package = home.path() / "Damaged.sorven";
    std::filesystem::create_directories(package);
    // 64 * 1024 gives the 65536 bytes expected in the log below. The temporary stream closes at
    // the end of the statement, so the file is complete before it is loaded.
    std::ofstream(package / "proj.data") << std::string(64 * 1024, 'x');
    chosenFolder = package;

    menu->openClicked();
    pump();
    EXPECT_EQ(saves, 1) << "the open project is saved before the switch";
    EXPECT_EQ(current, nullptr);
    EXPECT_EQ(raised, 0);
    ASSERT_EQ(dialogs.titles(), std::vector<std::string>{"Unable to open project"});
    ASSERT_EQ(errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(errors[0].rfind("Error loading project at " + package.string() + "\nError: ", 0), 0u) << errors[0];
    const auto data = errors[0].find("\nproj.data:");
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(errors[0].substr(data).rfind("\nproj.data:65536 bytes, SHA-256 ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[0].find("xxxx"), std::string::npos) << "none of the project's text is logged";

    // Cancelling does nothing at all.
    chosenFolder.reset();
    menu->openClicked();
    pump();
    // Still 1 from the first opening: a cancelled chooser does not even cause a save.
    EXPECT_EQ(saves, 1);
}

TEST_F(ApplicationMenuTest, AProjectThatDoesNotLoadIsExplainedWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> makeProjectFile;
        const char* reason;
        // The log names a damaged file's fault by its kind: the decoder's
        // words may quote the file.
        const char* logged;
    };
    // Opening a pipe that has no writer normally blocks, so the first case also requires that the
    // file's type is noticed before any such read. In the second, the dialog need only say the
    // file is damaged, while the log must also give the kind of fault.
    const std::vector<Case> cases = {
        {"Pipe", [](const std::filesystem::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "a named pipe, not a regular file", "\"proj.data\": a named pipe, not a regular file."},
        {"Garbage", [](const std::filesystem::path& file) { std::ofstream(file) << "\x01\x02 not a project"; },
         "is damaged", "\"proj.data\" is damaged: dataCorrupted."},
        {"Missing", [](const std::filesystem::path&) {}, "No such file or directory",
         "\"proj.data\": No such file or directory."},
    };
    std::vector<std::string> errors;
    auto logs = Log::logs().sink([&](const Log::Entry& e) {
        if (e.level == Log::Level::error) errors.push_back(e.message);
    });
    for (const auto& c : cases) {
        const auto package = home.path() / (std::string(c.name) + ".sorven");
        std::filesystem::create_directories(package);
        // A failed assertion inside the lambda leaves only the lambda, not the test.
        c.makeProjectFile(package / "proj.data");
        chosenFolder = package;
        // Both lists are emptied for each case, so the single title and the single error checked
        // below belong to this one.
        dialogs.messages.clear();
        errors.clear();
        menu->openClicked();
        pump();
        EXPECT_EQ(current, nullptr) << c.name;
        ASSERT_EQ(dialogs.titles(), std::vector<std::string>{"Unable to open project"}) << c.name;
        const auto& message = dialogs.messages[0].message;
        EXPECT_NE(message.find("proj.data"), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
        ASSERT_EQ(errors.size(), 1u) << c.name;
        // The closing line break is part of the match: extra words after the expected reason, such
        // as text quoted from the file, would fail it.
        EXPECT_NE(errors[0].find(std::string("\nError: The project could not be read: ") + c.logged + "\n"),
                  std::string::npos)
            << errors[0];
    }
}

TEST_F(ApplicationMenuTest, HelpItemsOpenTheSupportSiteAndTheReportCopyIsConfirmedOrExplained) {
    menu->helpClicked();
    menu->systemRequirementsClicked();
    EXPECT_EQ(pages, (std::vector<std::string>{"/support", "/support/faqs#system-requirements"}));

    menu->copyDebugInfoClicked();
    // The closure reads this field at each call, so the same click now takes the failure path.
    copyError = "no clipboard";
    menu->copyDebugInfoClicked();
    EXPECT_EQ(dialogs.titles(),
              (std::vector<std::string>{"Hardware info copied to clipboard", "Error copying hardware info"}));
    EXPECT_EQ(dialogs.messages[1].message, "You can contact us using \n Help › Sorven Help \n ❤️");
}

}  // namespace
}  // namespace sorven::shell
