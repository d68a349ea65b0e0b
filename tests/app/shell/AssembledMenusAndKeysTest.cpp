// The whole application put together as `sorven` puts it (the real shell,
// its launch, the main window, the main screen's module), offscreen in this
// process: every action of the menu bar is triggered and does what it is
// for (a window, a dialog by its title, a stored setting with its mark, a
// notice, a page of the support site); a running recording disables the
// items that would change the project. The main window's keys then reach
// their receivers in the assembled main view.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "app/library/view/LibraryLocationPanel.h"
#include "app/main/view/MainView.h"
#include "app/shell/SupportSite.h"
#include "app/shell/qt/MainMenuBar.h"
#include "app/shell/qt/QtDialogs.h"
#include "app/shell/qt/QtMainLoopPump.h"
#include "app/shell/qt/ShellApplication.h"
#include "app/support/QtPump.h"
#include "app/uikit/ToastView.h"
#include "app/uikit/about/AboutWindow.h"
#include "kit/core/BuildInfo.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/settings/PersistentSettings.h"
#include "kit/platform/DefaultsStore.h"
#include "kit/platform/MainLoop.h"
#include "kit/scenes/Scene.h"
#include "kit/timeline/Timeline.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "support/TestSupport.h"

namespace sorven::shell {

// Pages the application asks the desktop to open; nothing leaves the process.
class OpenedPages : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> pages;
public slots:
    void open(const QUrl& url) { pages.push_back(url); }
};

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A visible top-level window of that title, as its window title or as the
// title line it shows (not every dialog names its window).
QWidget* shownWindow(const QString& title) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        if (window->windowTitle() == title) return window;
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == title) return window;
    }
    return nullptr;
}

template <class W>
W* shownWindowOf() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* typed = qobject_cast<W*>(window); typed && typed->isVisible()) return typed;
    return nullptr;
}

void closeDialogs() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && qobject_cast<QDialog*>(window)) window->close();
    test::pumpUntil([] { return true; }, 1s);
}

bool pump(const std::function<bool()>& done) { return test::pumpUntil(done, 60s); }

// Lets what the last input set off run through, for checks that nothing came of it.
void settle() {
    MainLoop::shared().runUntil(
        [] {
            QCoreApplication::processEvents();
            return false;
        },
        300ms);
}

class AssembledApplication : public testing::Test {
protected:
    static void SetUpTestSuite() {
        home_ = new test::TempDir;
        const fs::path dir = home_->path();
        for (const char* folder : {"home", "config/sorven", "data", "runtime"}) fs::create_directories(dir / folder);
        fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        std::ofstream(dir / "config" / "sorven" / "environment.json") << nlohmann::json{
            {"HostedLogEndpoint", ""},
            {"UpdateFeedURL", ""},
            {"AnalyticsEndpoint", ""},
            {"SorvenApiEndpoint", "http://127.0.0.1:9"},
            {"BonjourTCPServiceType", test::uniqueServiceType()}}.dump();
        // This version ran before (no first-launch windows); the support
        // site's pages go to this test's handler.
        DefaultsStore settings(dir / "config" / "sorven" / "settings.json");
        settings.set("lastLaunchedVersion", DefaultsStore::Value::plain(BuildInfo::version()));
        settings.set("forceCapableGPU", DefaultsStore::Value::plain(true));
        settings.set("supportSiteURL", DefaultsStore::Value::plain(std::string("https://support.sorven.test")));
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir / "home").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);

        Constants::configureOnce(EnvironmentConstants());
        host_ = new MainLoop::HostScope;
        QtMainLoopPump::install();
        pages_ = new OpenedPages;
        QDesktopServices::setUrlHandler("https", pages_, "open");
        ShellApplication::configureEngine();
        shell_ = new ShellApplication(std::make_unique<QtDialogs>());
        shell_->launch({});
        ready_ = pump([] {
            const auto& view = shell_->window().mainView();
            return shell_->window().isVisible() && view && view->presenter() && view->keyboard() &&
                   TimelineManager::shared().currentTimeline();
        });
    }

    void SetUp() override { ASSERT_TRUE(ready_) << "the application did not finish launching"; }

    static MainWindowController& window() { return shell_->window(); }
    static MainMenuBar& bar() { return *window().menu(); }
    static mainscreen::MainView& view() { return *window().mainView(); }

    static bool toastReads(const char* text) {
        const auto* toast = view().generalToast();
        return toast && toast->isVisible() && toast->labelTitle()->text() == text;
    }

    static inline test::TempDir* home_ = nullptr;
    static inline MainLoop::HostScope* host_ = nullptr;
    static inline OpenedPages* pages_ = nullptr;
    static inline ShellApplication* shell_ = nullptr;
    static inline bool ready_ = false;
};

TEST_F(AssembledApplication, EveryMenuBarActionDoesWhatItIsFor) {
    MainMenuBar& menu = bar();
    auto settingIs = [](UserDefault<bool>& setting, bool value) { return setting.wrappedValue() == value; };
    auto onlyMarked = [&menu](QAction* marked) {
        for (QAction* rate : {menu.bitrateLow, menu.bitrateMedium, menu.bitrateHigh})
            if (rate->isChecked() != (rate == marked)) return false;
        return true;
    };
    auto rateIs = [](Bitrate rate) { return PersistentSettings::selectedBitrate().wrappedValue() == rate; };
    auto pageOpened = [](const char* path) {
        return [path] {
            return !pages_->pages.empty() &&
                   pages_->pages.back().toString() == QString("https://support.sorven.test") + path;
        };
    };
    const auto projectBefore = TimelineManager::shared().currentTimeline();
    const bool gridBefore = menu.cameraGrid->isChecked();
    const bool watermarkBefore = menu.watermark->isChecked();
    ASSERT_FALSE(gridBefore) << "the grid is off by default";
    ASSERT_TRUE(watermarkBefore) << "the watermark is on by default";

    struct Row {
        QAction* action;
        const char* what;
        std::function<bool()> done;
    };
    const std::vector<Row> rows{
        {menu.about, "the About window", [&] { return menu.aboutWindow() && menu.aboutWindow()->isVisible(); }},
        {menu.checkForUpdates, "the update check's answer", [] { return shownWindow("Unable to check for updates"); }},
        {menu.preferences, "the preferences window", [] { return shownWindow("Keyboard Shortcuts"); }},
        {menu.newProject, "a new project",
         [&] { return TimelineManager::shared().currentTimeline() != projectBefore; }},
        {menu.open, "the project chooser",
         [] {
             auto* chooser = shownWindowOf<QFileDialog>();
             return chooser && chooser->windowTitle() == "Select Project";
         }},
        {menu.fileExportTimeline, "the export's refusal of an empty project",
         [] { return shownWindow("No recordings yet"); }},
        {menu.libraryLocation, "the library location panel",
         [] { return shownWindowOf<library::LibraryLocationPanel>(); }},
        {menu.bitrateLow, "the low rate", [&] { return rateIs(Bitrate::low) && onlyMarked(menu.bitrateLow); }},
        {menu.bitrateHigh, "the high rate", [&] { return rateIs(Bitrate::high) && onlyMarked(menu.bitrateHigh); }},
        {menu.bitrateMedium, "the medium rate",
         [&] { return rateIs(Bitrate::medium) && onlyMarked(menu.bitrateMedium); }},
        {menu.cameraGrid, "the grid",
         [&] {
             return menu.cameraGrid->isChecked() && settingIs(PersistentSettings::cameraGridOn(), true) &&
                    toastReads("Guides on") && view().viewGrid();
         }},
        {menu.watermark, "no watermark",
         [&] {
             return !menu.watermark->isChecked() && settingIs(PersistentSettings::watermarkOn(), false) &&
                    toastReads("Watermark off");
         }},
        {menu.alwaysOnTop, "the floating window",
         [&] {
             return menu.alwaysOnTop->isChecked() && settingIs(PersistentSettings::alwaysOnTop(), true) &&
                    window().windowFlags().testFlag(Qt::WindowStaysOnTopHint) && toastReads("Floating mode on");
         }},
        {menu.deleteAllScenes, "the scenes' confirmation", [] { return shownWindow("Clear scenes"); }},
        {menu.timelineExportTimeline, "the export's refusal of an empty project",
         [] { return shownWindow("No recordings yet"); }},
        {menu.deleteAllClips, "the clips' confirmation", [] { return shownWindow("Clear timeline clips"); }},
        {menu.help, "the help page", pageOpened(SupportSite::helpPath)},
        {menu.systemRequirements, "the system-requirements page", pageOpened(SupportSite::systemRequirementsPath)},
        {menu.copyDebugInfo, "the hardware report's answer",
         [] { return shownWindow("Hardware info copied to clipboard") || shownWindow("Error copying hardware info"); }},
    };

    // Every item of the bar is in the table, so a new one cannot go untried.
    // The developer window's item stays hidden (and so cannot fire); its
    // window opens from the keyboard (below).
    EXPECT_FALSE(menu.debug->isVisible());
    std::set<QAction*> tried{menu.quit, menu.debug};
    for (const auto& row : rows) tried.insert(row.action);
    for (QAction* action : menu.findChildren<QAction*>())
        if (!action->menu() && !action->isSeparator()) {
            EXPECT_TRUE(tried.count(action)) << action->text().toStdString() << " is not tried";
        }

    for (const auto& row : rows) {
        ASSERT_TRUE(row.action->isEnabled()) << row.action->text().toStdString();
        row.action->trigger();
        EXPECT_TRUE(pump(row.done)) << row.action->text().toStdString() << ": no sign of " << row.what;
        closeDialogs();
    }

    // Each click of a toggle flips its mark and its setting together.
    menu.cameraGrid->trigger();
    EXPECT_TRUE(pump([&] {
        return !menu.cameraGrid->isChecked() && settingIs(PersistentSettings::cameraGridOn(), false) &&
               toastReads("Guides off") && !view().viewGrid();
    }));
    menu.watermark->trigger();
    EXPECT_TRUE(pump([&] {
        return menu.watermark->isChecked() && settingIs(PersistentSettings::watermarkOn(), true) &&
               toastReads("Watermark on");
    }));
    menu.alwaysOnTop->trigger();
    EXPECT_TRUE(pump([&] {
        return !menu.alwaysOnTop->isChecked() && settingIs(PersistentSettings::alwaysOnTop(), false) &&
               !window().windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    }));
}

TEST_F(AssembledApplication, ARecordingDisablesTheItemsThatChangeTheProjectUntilItStops) {
    MainMenuBar& menu = bar();
    const std::vector<QAction*> gated{menu.newProject,         menu.open,
                                      menu.fileExportTimeline, menu.bitrateLow,
                                      menu.bitrateMedium,      menu.bitrateHigh,
                                      menu.libraryLocation,    menu.deleteAllScenes,
                                      menu.deleteAllClips,     menu.timelineExportTimeline};
    auto allEnabled = [&](bool enabled) {
        return std::all_of(gated.begin(), gated.end(), [enabled](QAction* a) { return a->isEnabled() == enabled; });
    };
    ASSERT_TRUE(allEnabled(true));

    const auto project = TimelineManager::shared().currentTimeline();
    RecordingManager::shared().startRecording(project);
    ASSERT_TRUE(pump([&] { return RecordingManager::shared().isRecording() && allEnabled(false); }))
        << "the items stay enabled while recording";
    EXPECT_TRUE(menu.cameraGrid->isEnabled() && menu.help->isEnabled()) << "an item the gate leaves alone";

    // What a disabled item would start does not happen.
    menu.deleteAllClips->trigger();
    menu.newProject->trigger();
    settle();
    EXPECT_FALSE(shownWindow("Clear timeline clips"));
    EXPECT_EQ(TimelineManager::shared().currentTimeline(), project);

    RecordingManager::shared().stopRecording();
    EXPECT_TRUE(pump([&] { return !RecordingManager::shared().isRecording() && allEnabled(true); }))
        << "the items stay disabled after the recording";
}

TEST_F(AssembledApplication, TheMainWindowsKeysReachTheirReceivers) {
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    auto focusStrip = [] {
        QWidget* strip = view().scenesStrip();
        if (!strip) strip = view().viewScenesDrawer();
        strip->setFocus();
        return strip;
    };
    QWidget* strip = focusStrip();
    ASSERT_TRUE(pump([&] { return QApplication::focusWidget() == strip; }));
    auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : &window(), key, modifiers);
    };
    const Qt::KeyboardModifiers commandShift = Qt::ControlModifier | Qt::ShiftModifier;

    // Ctrl+Shift opens the panels; Escape closes the open one.
    struct Panel {
        Qt::Key key;
        std::function<QWidget*()> field;
    };
    for (const Panel& panel : std::vector<Panel>{{Qt::Key_C, [] { return view().viewOverlayCamera(); }},
                                                 {Qt::Key_I, [] { return view().viewOverlayImage(); }}}) {
        const std::string name = QKeySequence(panel.key).toString().toStdString();
        press(panel.key, commandShift);
        EXPECT_TRUE(pump([&] { return panel.field() != nullptr; })) << "Ctrl+Shift+" << name << " opened nothing";
        focusStrip();
        press(Qt::Key_Escape);
        EXPECT_TRUE(pump([&] { return panel.field() == nullptr; })) << "Escape left Ctrl+Shift+" << name << "'s panel";
    }

    // Delete in the image editor is the editor's: the scenes stay.
    press(Qt::Key_I, commandShift);
    ASSERT_TRUE(pump([] { return view().viewOverlayImage() != nullptr; }));
    auto project = TimelineManager::shared().currentTimeline();
    if (project->scenes().size() < 2) project->setScenes({project->scenes().front(), Scene::make("Second")});
    const auto scenes = project->scenes();
    focusStrip();
    press(Qt::Key_Delete);
    settle();
    EXPECT_EQ(project->scenes(), scenes) << "Delete in the image editor reached the scenes";
    EXPECT_FALSE(shownWindow("Remove scene"));
    press(Qt::Key_Escape);
    ASSERT_TRUE(pump([] { return view().viewOverlayImage() == nullptr; }));

    // Ctrl+Shift+D: the developer window.
    if (QWidget* developer = window().debugWindow()) developer->close();
    focusStrip();
    press(Qt::Key_D, commandShift);
    EXPECT_TRUE(pump([] { return window().debugWindow() && window().debugWindow()->isVisible(); }));
    window().debugWindow()->close();
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));

    // Digits pick scenes; Ctrl+Delete on the strip asks to remove the current one.
    focusStrip();
    press(Qt::Key_2);
    EXPECT_TRUE(pump([&] { return project->currentScene() == scenes[1]; }));
    press(Qt::Key_1);
    EXPECT_TRUE(pump([&] { return project->currentScene() == scenes[0]; }));
    focusStrip();
    press(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_TRUE(pump([] { return shownWindow("Remove scene"); })) << "Ctrl+Delete asked nothing";
    closeDialogs();

    // The standard edit actions reach the focused text field.
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
    auto* field = new QLineEdit(&view());
    field->setText("sorven");
    field->show();
    field->setFocus();
    ASSERT_TRUE(pump([&] { return field->hasFocus(); }));
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), "sorven") << "Ctrl+A";
    press(Qt::Key_C, Qt::ControlModifier);
    press(Qt::Key_End);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "sorvensorven") << "Ctrl+C, then Ctrl+V";
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "") << "Ctrl+X";
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "sorvensorven") << "Ctrl+Z";
    press(Qt::Key_Z, commandShift);
    EXPECT_EQ(field->text(), "") << "Ctrl+Shift+Z";
    delete field;

    // With a menu open, the keys are the menu's: Return chooses its marked item.
    auto* viewMenu = qobject_cast<QMenu*>(bar().cameraGrid->parent());
    ASSERT_TRUE(viewMenu);
    const bool gridWas = bar().cameraGrid->isChecked();
    focusStrip();
    viewMenu->popup(window().mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewMenu));
    viewMenu->setActiveAction(bar().cameraGrid);
    QTest::keyClick(viewMenu, Qt::Key_Return);
    EXPECT_TRUE(pump([&] { return bar().cameraGrid->isChecked() != gridWas; })) << "Return did not reach the menu";
    viewMenu->close();
}

// Last: Quit ends the application's event loop.
TEST_F(AssembledApplication, QuitEndsTheEventLoop) {
    QTimer::singleShot(0, bar().quit, &QAction::trigger);
    QTimer::singleShot(60000, [] { QCoreApplication::exit(2); });
    EXPECT_EQ(QApplication::exec(), 0) << "Quit did not end the loop";
}

}  // namespace
}  // namespace sorven::shell

#include "AssembledMenusAndKeysTest.moc"
