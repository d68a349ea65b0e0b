// The whole application put together as `sorven` puts it (the real shell,
// its launch, the main window, the main screen's module), offscreen in this
// process: every action of the menu bar is triggered and does what it is
// for (a window, a dialog by its title, a stored setting with its mark, a
// notice, a page of the support site); a running recording disables the
// items that would change the project. The main window's keys then reach
// their receivers in the assembled main view.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "app/canvas/DrawerView.h"
#include "app/composition/editors/OverlayImageView.h"
#include "app/composition/editors/OverlayTextView.h"
#include "app/library/view/LibraryLocationPanel.h"
#include "app/main/view/MainView.h"
#include "app/model/shell/SupportSite.h"
#include "app/shell/MainMenuBar.h"
#include "app/shell/QtDialogs.h"
#include "app/shell/QtMainLoopPump.h"
#include "app/shell/ShellApplication.h"
#include "app/support/QtPump.h"
#include "app/timelineui/TimelineView.h"
#include "app/uikit/DraggableTextField.h"
#include "app/uikit/ToastView.h"
#include "app/uikit/about/AboutWindow.h"
#include "kit/core/BuildInfo.h"
#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/capture/MicrophoneDiscovery.h"
#include "kit/live/capture/PipeWireAudioNodes.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/messages/DeviceInformation.h"
#include "kit/messages/NetworkDevice.h"
#include "kit/platform/DefaultsStore.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/Uuid.h"
#include "kit/scenes/Camera.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayText.h"
#include "kit/scenes/Scene.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/Timeline.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "kit/wiring/ProcessServices.h"
#include "live/audio/AudioTestSupport.h"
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
        services_ = new ProcessServices(ProcessServices::standard());
        QtMainLoopPump::install(services_->main);
        pages_ = new OpenedPages;
        QDesktopServices::setUrlHandler("https", pages_, "open");
        engine_ = new Engine;
        shell_ = new ShellApplication(*engine_, *services_, streamLog_, std::make_unique<QtDialogs>());
        shell_->launch({});
        ready_ = pump([] {
            const auto& view = shell_->window().mainView();
            return shell_->window().isVisible() && view && view->presenter() && view->keyboard() &&
                   engine_->timelines().currentTimeline();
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
    static inline streamui::StreamLogTap streamLog_;
    static inline ProcessServices* services_ = nullptr;
    static inline Engine* engine_ = nullptr;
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
    const auto projectBefore = engine_->timelines().currentTimeline();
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
        {menu.newProject, "a new project", [&] { return engine_->timelines().currentTimeline() != projectBefore; }},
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

    const auto project = engine_->timelines().currentTimeline();
    engine_->recordings().startRecording(project);
    ASSERT_TRUE(pump([&] { return engine_->recordings().isRecording() && allEnabled(false); }))
        << "the items stay enabled while recording";
    EXPECT_TRUE(menu.cameraGrid->isEnabled() && menu.help->isEnabled()) << "an item the gate leaves alone";

    // What a disabled item would start does not happen.
    menu.deleteAllClips->trigger();
    menu.newProject->trigger();
    settle();
    EXPECT_FALSE(shownWindow("Clear timeline clips"));
    EXPECT_EQ(engine_->timelines().currentTimeline(), project);

    engine_->recordings().stopRecording();
    EXPECT_TRUE(pump([&] { return !engine_->recordings().isRecording() && allEnabled(true); }))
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

    // Back to the main window, its scenes strip focused, after a dialog or
    // another window took the focus.
    auto backToStrip = [&] {
        window().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
        focusStrip();
    };

    // Ctrl+Shift opens the panels; Escape closes the open one. The
    // screen-share drawer stays in the view and opens to a height; without
    // an X display its button says why it cannot.
    auto* screenShare = qobject_cast<DrawerView*>(view().viewOverlayScreenShare());
    ASSERT_TRUE(screenShare);
    const bool canShareScreen = std::getenv("DISPLAY") != nullptr;
    struct Panel {
        Qt::Key key;
        std::function<bool()> open;
    };
    const std::vector<Panel> panels{
        {Qt::Key_C, [] { return view().viewOverlayCamera() != nullptr; }},
        {Qt::Key_T, [] { return view().viewOverlayText() != nullptr; }},
        {Qt::Key_F, [] { return view().viewSelectFilter() != nullptr; }},
        {Qt::Key_S,
         [&] {
             return canShareScreen ? screenShare->drawerHeight() > 0
                                   : shownWindow("Screen sharing needs an X11 session") != nullptr;
         }},
    };
    for (const Panel& panel : panels) {
        const std::string name = QKeySequence(panel.key).toString().toStdString();
        backToStrip();
        press(panel.key, commandShift);
        EXPECT_TRUE(pump(panel.open)) << "Ctrl+Shift+" << name << " opened nothing";
        if (!canShareScreen && panel.key == Qt::Key_S) {
            closeDialogs();
            continue;
        }
        backToStrip();
        press(Qt::Key_Escape);
        EXPECT_TRUE(pump([&] { return !panel.open(); })) << "Escape left Ctrl+Shift+" << name << "'s panel";
    }

    // Ctrl+Shift+I on a scene without pictures opens the editor and its
    // picker; the chosen picture is the editor's until Return commits it.
    auto project = engine_->timelines().currentTimeline();
    const auto edited = project->currentScene();
    const auto picture = home_->path() / "layer.png";
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(picture.string())));
    // The new project's scene may bring pictures of its own.
    edited->setOverlays({});
    backToStrip();
    press(Qt::Key_I, commandShift);
    QFileDialog* chooser = nullptr;
    ASSERT_TRUE(pump([&] { return view().viewOverlayImage() && (chooser = shownWindowOf<QFileDialog>()); }))
        << "Ctrl+Shift+I opened no image editor with its picker";
    auto* imageEditor = qobject_cast<editors::OverlayImageView*>(view().viewOverlayImage());
    ASSERT_TRUE(imageEditor);
    auto* fileName = chooser->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_TRUE(fileName);
    fileName->setFocus();
    fileName->setText(QString::fromStdString(picture.string()));
    QTest::keyClick(fileName, Qt::Key_Return);
    ASSERT_TRUE(pump([&] { return imageEditor->overlays().size() == 1; })) << "the picked picture is not in the editor";
    EXPECT_TRUE(edited->overlaysOf<OverlayImage>().empty()) << "the picture was committed before Return";
    backToStrip();
    press(Qt::Key_Return);
    EXPECT_TRUE(pump([&] { return edited->overlaysOf<OverlayImage>().size() == 1 && !view().viewOverlayImage(); }))
        << "Return did not commit the image editor";

    // The same with a text layer: Return while typing is the text's own.
    backToStrip();
    press(Qt::Key_T, commandShift);
    ASSERT_TRUE(pump([] { return view().viewOverlayText() != nullptr; }));
    auto* textEditor = qobject_cast<editors::OverlayTextView*>(view().viewOverlayText());
    ASSERT_TRUE(textEditor);
    // It opens on a new layer, typed into as after a double click.
    ASSERT_EQ(textEditor->overlays().size(), 1u);
    QLineEdit* typed = textEditor->textField(0);
    ASSERT_TRUE(typed);
    typed->setReadOnly(false);
    typed->setFocus();
    ASSERT_TRUE(pump([&] { return typed->hasFocus(); }));
    typed->selectAll();
    QTest::keyClicks(typed, "Hi");
    press(Qt::Key_Return);
    settle();
    EXPECT_TRUE(view().viewOverlayText()) << "Return in the text being typed closed the editor";
    EXPECT_TRUE(edited->overlaysOf<OverlayText>().empty()) << "Return in the text being typed committed it";
    backToStrip();
    press(Qt::Key_Return);
    EXPECT_TRUE(pump([&] {
        const auto texts = edited->overlaysOf<OverlayText>();
        return texts.size() == 1 && texts[0]->content().text == "Hi" && !view().viewOverlayText();
    })) << "Return did not commit the text editor";

    // Return with no editor open is taken without effect.
    const auto layersBefore = edited->overlays();
    backToStrip();
    press(Qt::Key_Return);
    settle();
    EXPECT_EQ(edited->overlays(), layersBefore);

    // Outside the text being typed, Ctrl+C and Ctrl+V copy the selected text
    // layer and Delete removes the selected one.
    backToStrip();
    press(Qt::Key_T, commandShift);
    ASSERT_TRUE(pump([] { return view().viewOverlayText() != nullptr; }));
    textEditor = qobject_cast<editors::OverlayTextView*>(view().viewOverlayText());
    ASSERT_TRUE(textEditor);
    const std::size_t textLayers = textEditor->overlays().size();
    backToStrip();
    press(Qt::Key_C, Qt::ControlModifier);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(pump([&] { return textEditor->overlays().size() == textLayers + 1; }))
        << "Ctrl+C, Ctrl+V in the text editor";
    backToStrip();
    press(Qt::Key_Delete);
    EXPECT_TRUE(pump([&] { return textEditor->overlays().size() == textLayers; })) << "Delete in the text editor";
    backToStrip();
    press(Qt::Key_Escape);
    ASSERT_TRUE(pump([] { return view().viewOverlayText() == nullptr; })) << "Escape left the text editor";

    // With a picture in the scene the image editor opens without its picker:
    // Delete there is the editor's (the scenes stay), and Escape closes it.
    if (project->scenes().size() < 2) project->setScenes({project->scenes().front(), Scene::make("Second")});
    const auto scenes = project->scenes();
    backToStrip();
    press(Qt::Key_I, commandShift);
    ASSERT_TRUE(pump([] { return view().viewOverlayImage() != nullptr; }));
    settle();
    EXPECT_FALSE(shownWindowOf<QFileDialog>());
    imageEditor = qobject_cast<editors::OverlayImageView*>(view().viewOverlayImage());
    ASSERT_TRUE(imageEditor);
    ASSERT_EQ(imageEditor->overlays().size(), 1u);
    // Ctrl+C and Ctrl+V copy the selected picture within the editor, and
    // Delete removes the selected one there (the scenes stay).
    backToStrip();
    press(Qt::Key_C, Qt::ControlModifier);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(pump([&] { return imageEditor->overlays().size() == 2; })) << "Ctrl+C, Ctrl+V in the image editor";
    backToStrip();
    press(Qt::Key_Delete);
    EXPECT_TRUE(pump([&] { return imageEditor->overlays().size() == 1; })) << "Delete in the image editor";
    settle();
    EXPECT_EQ(project->scenes(), scenes) << "Delete in the image editor reached the scenes";
    EXPECT_FALSE(shownWindow("Remove scene"));
    press(Qt::Key_Escape);
    ASSERT_TRUE(pump([] { return view().viewOverlayImage() == nullptr; })) << "Escape left the image editor";

    // Ctrl+Shift+B: the blur of a scene that shows a phone, told in a toast.
    const auto phone = Camera::networkCamera(NetworkDevice::make(
        "keys-phone", "Phone",
        DeviceInformation::make(std::uint32_t{50}, std::nullopt, std::nullopt, nullptr, std::nullopt)));
    const auto baseBefore = edited->baseLayer();
    edited->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(phone)));
    for (const bool on : {!edited->isBlurred(), edited->isBlurred()}) {
        backToStrip();
        press(Qt::Key_B, commandShift);
        EXPECT_TRUE(pump([&] { return edited->isBlurred() == on && toastReads(on ? "Blur on" : "Blur off"); }))
            << "Ctrl+Shift+B did not turn the blur " << (on ? "on" : "off");
    }
    edited->setBaseLayer(baseBefore);

    // While the timeline records, the canvas keys are taken and do nothing.
    auto* band = view().findChild<timelineui::TimelineView*>();
    ASSERT_TRUE(band);
    band->startRecording();
    ASSERT_TRUE(pump([] { return engine_->timelines().state() == TimelineState::recording; }));
    backToStrip();
    press(Qt::Key_C, commandShift);
    press(Qt::Key_F, commandShift);
    settle();
    EXPECT_FALSE(view().viewOverlayCamera()) << "Ctrl+Shift+C while recording";
    EXPECT_FALSE(view().viewSelectFilter()) << "Ctrl+Shift+F while recording";
    band->stopRecording();
    ASSERT_TRUE(pump(
        [] { return engine_->timelines().state() == TimelineState::live && !engine_->recordings().isRecording(); }));

    // Ctrl+Shift+M flips the stored mute only while a microphone is chosen.
    auto& muted = PersistentSettings::audioIsMuted();
    const bool mutedBefore = muted.wrappedValue().value_or(false);
    if (!engine_->audioRouter().inputDevice()) {
        backToStrip();
        press(Qt::Key_M, commandShift);
        settle();
        EXPECT_EQ(muted.wrappedValue().value_or(false), mutedBefore) << "Ctrl+Shift+M without a microphone";
    }
    test::LoopbackMicrophone microphone("keys-mic-" + makeUuidString().substr(0, 8));
    const auto nodes = PipeWireAudioNodes::shared();
    std::optional<CaptureDevice> device;
    ASSERT_TRUE(pump([&] {
        for (const auto& node : nodes->nodes())
            if (node.isSource() && node.name == microphone.name) device = captureDevice(node);
        return device.has_value();
    })) << "the test microphone did not appear";
    engine_->audioRouter().switchInputDevice(*device);
    ASSERT_TRUE(pump([&] {
        const auto chosen = engine_->audioRouter().inputDevice();
        return chosen && chosen->uniqueID == device->uniqueID;
    }));
    for (const bool expected : {!mutedBefore, mutedBefore}) {
        backToStrip();
        press(Qt::Key_M, commandShift);
        EXPECT_TRUE(pump([&] { return muted.wrappedValue().value_or(false) == expected; }))
            << "Ctrl+Shift+M did not turn the mute " << (expected ? "on" : "off");
    }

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

// The virtual camera's encoder is not opened while the window is made (its
// warm-up would hold the first picture back), but once the window is drawn,
// with no camera client and no picture asking for it.
TEST_F(AssembledApplication, TheVirtualCamerasEncoderOpensOnceTheWindowIsDrawn) {
    auto* encoder = dynamic_cast<VideoEncoder*>(&engine_->videoRouter().dalEncoder());
    ASSERT_NE(encoder, nullptr);
    EXPECT_TRUE(pump([&] { return encoder->hasCompressionSession(); }))
        << "the encoder never opened after the window was drawn";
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
