/*
 * Joins the engine and the process's services to the main window, menus, dialogs and quit
 * handling, mostly by filling environment structs with callbacks. The constructor builds the
 * window first, then the project opener, the menu and the quit filter that refer to it.
 * showMainWindow() restores the frame, subscribes the window, builds the main screen and ends in
 * startAfterFirstPicture(), which holds the camera encoder and vision's calibration back until the
 * window is drawn. The sign-in and preferences windows, the user menu and scene pack fetches are
 * made on request. The engine and the services are held by reference and must outlive this object.
 */
#include "app/shell/ShellApplication.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWindow>

#include "app/account/PreferencesView.h"
#include "app/account/ScreenViewRecorder.h"
#include "app/account/StatusBarManager.h"
#include "app/account/UserMenuViewController.h"
#include "app/account/presenter/SignInAvailability.h"
#include "app/account/web/LoginRegisterWireFrame.h"
#include "app/composition/CompositionServices.h"
#include "app/composition/editors/EditorEnvironment.h"
#include "app/debug/DebugWindowController.h"
#include "app/library/view/LibraryLocationPanel.h"
#include "app/library/view/LibraryNotificationViewController.h"
#include "app/library/view/LibraryServices.h"
#include "app/main/presenter/CanvasDelegate.h"
#include "app/main/presenter/EventTracking.h"
#include "app/main/presenter/MainScreenServices.h"
#include "app/model/shared/RunOnMain.h"
#include "app/model/shell/CrashReporting.h"
#include "app/model/shell/SupportSite.h"
#include "app/model/shell/VirtualDevicesCheck.h"
#include "app/shell/MainKeyboardEnvironment.h"
#include "app/shell/MainMenuBar.h"
#include "app/shell/QtClipboard.h"
#include "app/shell/QuitRequests.h"
#include "app/streamui/AudioView.h"
#include "app/streamui/StreamView.h"
#include "app/streamui/model/StreamLogTap.h"
#include "app/timelineui/SharedTimelineBand.h"
#include "app/timelineui/TimelineView.h"
#include "app/uikit/DesktopOpener.h"
#include "app/uikit/FileDialogLayout.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtRunOnMain.h"
#include "app/uikit/ScreenFit.h"
#include "app/uikit/StyledWindow.h"
#include "kit/account/AuthenticationHelper.h"
#include "kit/account/CalendarHelper.h"
#include "kit/account/DeepLinkHandler.h"
#include "kit/account/SorvenAPI.h"
#include "kit/compositing/vision/VisionGate.h"
#include "kit/core/BuildInfo.h"
#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/core/VirtualCameraDevice.h"
#include "kit/core/diagnostics/DiagnosticsReport.h"
#include "kit/core/helpers/FileHelpers.h"
#include "kit/core/hostedlog/HostedLogHandler.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/WorkerPool.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/settings/StandardDefaults.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/recording/RecordingManager.h"

namespace sorven::shell {

namespace {

// Records go to standard error (warnings and errors, and what users report)
// and to the hosted log, which keeps to its own level and endpoint setting.
class ApplicationLogHandler final : public LogHandler {
public:
    ApplicationLogHandler(std::unique_ptr<LogHandler> hosted, streamui::StreamLogTap& streamLog)
        : hosted_(std::move(hosted)), streamLog_(streamLog) {}
    // The lowest level, so that the stream log can receive debug records too; the hosted log's own
    // level is applied in log().
    LogHandlerLevel minimumLevel() const override { return LogHandlerLevel::debug; }
    void log(const LogRecord& record) override {
        // The record's level is the index, so the names must stand in the order of
        // LogHandlerLevel's values.
        static const char* names[] = {"debug", "info", "warning", "error"};
        // A message of several lines stays one record: its further lines
        // are indented under the first, never bare lines of their own.
        std::string message = record.message;
        // The search resumes right after the newline just handled, so each one is indented once: a
        // second line "b" comes out as four blanks and "b".
        for (auto at = message.find('\n'); at != std::string::npos; at = message.find('\n', at + 1))
            message.insert(at + 1, "    ");
        std::fprintf(stderr, "%s %s\n", names[static_cast<int>(record.level)], message.c_str());
        if (hosted_ && record.level >= hosted_->minimumLevel()) hosted_->log(record);
        streamLog_.record(record);
    }

private:
    std::unique_ptr<LogHandler> hosted_;
    streamui::StreamLogTap& streamLog_;
};

void openSupportPage(const std::string& path) {
    // The path is joined to the address as it is; a slash between the two has to come from one of
    // them.
    DesktopOpener::openWebPage(QUrl(QString::fromStdString(SupportSite::address() + path)));
}

}  // namespace

// What windowEnvironment() reads at once, engine_ and services_, must be initialised before
// window_. What its callbacks read must be ready by the time they are first called.
ShellApplication::ShellApplication(Engine& engine, const ProcessServices& services, streamui::StreamLogTap& streamLog,
                                   std::unique_ptr<Dialogs> dialogs, QObject* parent)
    : QObject(parent),
      engine_(engine),
      services_(services),
      streamLog_(streamLog),
      dialogs_(std::move(dialogs)),
      window_(std::make_unique<MainWindowController>(windowEnvironment(), services.notifications)),
      updates_(QString::fromStdString(BuildInfo::version())) {
    ProjectOpener::Environment projects;
    projects.dialogs = dialogs_.get();
    // The project context is asked for at each load instead of being kept from here.
    projects.load = [&timelines = engine.timelines()](const std::filesystem::path& package) {
        return Timeline::load(package, timelines.projectContext());
    };
    projects.makeCurrent = [&timelines = engine.timelines()](std::shared_ptr<Timeline> timeline) {
        timelines.setCurrentTimeline(std::move(timeline));
    };
    projects.saveCurrent = [&timelines = engine.timelines()](std::function<void(std::error_code)> completion) {
        timelines.saveCurrentTimeline(std::move(completion));
    };
    projects_ = std::make_unique<ProjectOpener>(std::move(projects));
    // What each project held when it became current, and where its disk
    // was mounted: a quit whose save fails keeps the project only when it
    // holds something else by then, and never where that disk went.
    cancellables_.insert(
        engine.timelines().currentTimelinePublisher().sink([this](const std::shared_ptr<Timeline>& project) {
            // Both are cleared before anything can return or throw, so the previous project's data
            // and mount are never taken for this one's.
            openedProjectData_.reset();
            openedProjectMount_.reset();
            if (!project) return;
            if (const auto folder = project->filePathURL()) openedProjectMount_ = DiskMount::of(*folder);
            // A project that cannot be encoded still becomes current; only the record of what it
            // held stays empty.
            try {
                openedProjectData_ = project->encode();
            } catch (const std::exception&) {
            }
        }));
    window_->setMakeLibraryWindow([this](QWidget* parent) -> QWidget* {
        auto open = [this](const std::filesystem::path& package, std::function<void()> opened) {
            // Goes through saveAndOpen(), so the open project is saved before the library's choice
            // replaces it, and `opened` runs only if the package loads.
            projects_->saveAndOpen(package, std::move(opened));
        };
        return library::LibraryWireFrame::makeLibraryWindow(
            library::standardLibraryEnvironment(engine_, services_, events_, std::move(open),
                                                [this] { window_->bringToFront(true); }),
            services_.notifications, parent);
    });

    ApplicationMenu::Environment menu;
    menu.items = window_->menu()->items();
    // The dialogs and the project opener are lent to the menu; this object owns both.
    menu.dialogs = dialogs_.get();
    menu.projects = projects_.get();
    menu.main = &services_.main;
    menu.isRecording = [&recordings = engine.recordings()] { return recordings.isRecording(); };
    menu.makeNewProject = [&timelines = engine.timelines()] {
        timelines.setCurrentTimeline(Timeline::make(timelines.projectContext()));
    };
    menu.chooseProjectFolder = [this](std::function<void(std::optional<std::filesystem::path>)> chosen) {
        auto* dialog = new QFileDialog(window_.get(), "Select Project",
                                       QString::fromStdString(services_.library->rootURL().string()));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        // open() returns at once and nothing here keeps the pointer, so the dialog has to delete
        // itself when it closes. A cancelled dialog emits no fileSelected, and `chosen` is then
        // not called.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        layOutFileDialog(*dialog);
        connect(dialog, &QFileDialog::fileSelected, this, [this, chosen](const QString& folder) {
            // Posted, so that the project is opened after the dialog's signal handler has returned
            // and not inside it.
            runOnMain(
                &services_.main, this, [chosen, folder = folder.toStdString()] { chosen(folder); },
                MainHop::alwaysPost);
        });
        dialog->open();
    };
    menu.raiseMainWindow = [this] { window_->bringToFront(true); };
    menu.setMainWindowFloating = [this](bool floating) { window_->setFloating(floating); };
    menu.floatingModeToggled = [this] {
        if (const auto& view = window_->mainView()) view->toggleAlwaysOnTop();
    };
    menu.openSupportPage = openSupportPage;
    menu.copyDebugInfo = [](std::function<void(std::string)> completion) {
        DiagnosticsReport::copySystemDebugInfoToClipboard(std::move(completion));
    };
    menu_ = std::make_shared<ApplicationMenu>(std::move(menu));
    connectMenu();

    QuitGuard::Environment quitting;
    // The band is looked up afresh at each question. With no main view, or a timeline view of
    // another type, the answer is that nothing is being exported.
    quitting.isExporting = [this] {
        const auto& view = window_->mainView();
        const auto* band = view ? dynamic_cast<const timelineui::TimelineView*>(view->timelineView()) : nullptr;
        return band && band->isExporting();
    };
    quitting.dialogs = dialogs_.get();
    quitting.showMainWindow = [this] { window_->bringToFront(true); };
    // The filter becomes a child of the application, not of this object, which is why the
    // destructor removes it explicitly.
    auto* quitRequests = new QuitRequests(std::move(quitting), qApp);
    connect(quitRequests, &QuitRequests::goingAhead, this, &ShellApplication::quitGoesAhead);
    quitRequests_ = quitRequests;

    delegate_ = std::make_unique<AppDelegate>(delegateEnvironment());
}

ShellApplication::~ShellApplication() {
    // The guard's callbacks use window_ and dialogs_ through this object. Left installed on the
    // application, the filter would go on calling them after they are gone.
    delete quitRequests_;
    delete screenViews_;
}

void ShellApplication::connectMenu() {
    auto* bar = window_->menu();
    // A shared copy for the lambdas below, so the menu's commands stay valid for as long as a
    // connection or a posted task holds one.
    auto menu = menu_;
    // Menu actions reach the shell's commands as tasks of the main loop.
    const auto onTriggered = [this](QAction* action, auto command) {
        // Two things guard the command: the connection ends with this object, its context, and a
        // task already posted carries a weak reference to alive_, which tells whether the object
        // is still there when its turn comes.
        connect(action, &QAction::triggered, this, [main = &services_.main, alive = std::weak_ptr(alive_), command] {
            runOnMain(main, alive, command, MainHop::alwaysPost);
        });
    };
    // The three rates share one command and are told apart by the menu item each lambda captures
    // here.
    for (QAction* rate : {bar->bitrateLow, bar->bitrateMedium, bar->bitrateHigh})
        onTriggered(rate, [menu, item = bar->item(rate)] { menu->bitrateItemClicked(item); });
    onTriggered(bar->newProject, [menu] { menu->newProjectClicked(); });
    onTriggered(bar->open, [menu] { menu->openClicked(); });
    // The main screen's commands: the marks flip first, also with no main
    // screen to carry them out.
    onTriggered(bar->fileExportTimeline, [this] { exportTimeline(); });
    onTriggered(bar->timelineExportTimeline, [this] { exportTimeline(); });
    onTriggered(bar->cameraGrid, [this, menu, item = bar->item(bar->cameraGrid)] {
        menu->cameraGridClicked(item);
        // The cast gives null for a missing presenter as well as for one that is not a
        // CanvasDelegate, so one test covers both.
        if (const auto canvas = std::dynamic_pointer_cast<mainscreen::CanvasDelegate>(mainPresenter()))
            canvas->toggleCameraGrid();
    });
    onTriggered(bar->watermark, [this, menu, item = bar->item(bar->watermark)] {
        menu->watermarkClicked(item);
        if (const auto canvas = std::dynamic_pointer_cast<mainscreen::CanvasDelegate>(mainPresenter()))
            canvas->toggleWatermark();
    });
    onTriggered(bar->deleteAllScenes, [this] {
        if (const auto presenter = mainPresenter()) presenter->confirmDeleteAllScenes();
    });
    onTriggered(bar->deleteAllClips, [this] {
        if (const auto presenter = mainPresenter()) presenter->confirmDeleteAllClips();
    });
    onTriggered(bar->alwaysOnTop, [menu, item = bar->item(bar->alwaysOnTop)] { menu->alwaysOnTopClicked(item); });
    onTriggered(bar->help, [menu] { menu->helpClicked(); });
    onTriggered(bar->systemRequirements, [menu] { menu->systemRequirementsClicked(); });
    onTriggered(bar->copyDebugInfo, [menu] { menu->copyDebugInfoClicked(); });
    onTriggered(bar->checkForUpdates, [this] {
        updates_.check([this](const UpdateFeed::Outcome& outcome) {
            // Three outcomes, tested in this order: a failed check shows its error, an empty
            // newerVersion means nothing newer was found, and otherwise the version is named, so
            // "2.1" gives "Sorven 2.1 is available". The failure comes first because newerVersion
            // says nothing about a check that did not succeed.
            DialogMessage message;
            if (!outcome.ok)
                message.title = "Unable to check for updates", message.message = outcome.error.toStdString();
            else if (outcome.newerVersion.isEmpty())
                message.title = "Sorven is up to date";
            else
                message.title = "Sorven " + outcome.newerVersion.toStdString() + " is available";
            dialogs_->show(std::move(message));
        });
    });
    // The handler keeps its own copy of the library pointer, and the panel opens within the click
    // instead of through a posted task.
    connect(bar->libraryLocation, &QAction::triggered, this, [library = services_.library] {
        library::LibraryLocationPanel::begin(library::LibraryLocationPanel::standardEnvironment(library));
    });
    // Goes straight to the application, where the QuitRequests filter meets the quit event and
    // decides whether it passes.
    connect(bar->quit, &QAction::triggered, qApp, &QApplication::quit);
    // Desktops without a preferences key of their own get the usual one.
    if (bar->preferences->shortcut().isEmpty()) bar->preferences->setShortcut(QKeySequence("Ctrl+,"));
    onTriggered(bar->preferences, [this] { showPreferences(); });
    onTriggered(window_->buttonUser(), [this] { showUserMenu(); });
}

// Null while the window has no main view, or the view no presenter. Callers ask at each use and
// test the result, since menu items can be clicked before the main screen is built.
std::shared_ptr<mainscreen::MainPresenterProtocol> ShellApplication::mainPresenter() const {
    const auto& view = window_->mainView();
    return view ? view->presenter() : nullptr;
}

void ShellApplication::exportTimeline() {
    // Only through a main screen that has its presenter, as its own export does.
    if (!mainPresenter()) return;
    // A presenter was found through mainView(), so the view is known to exist here and only the
    // timeline band still needs a test.
    if (auto* timeline = window_->mainView()->timelineView()) timeline->exportTimeline();
}

// Put together anew at each call; the audio controls and the stream sheet each ask for their own
// bundle of the same engine parts, stream log and event tracker.
streamui::StreamServices ShellApplication::streamServices() {
    return streamui::StreamServices{
        .main = services_.main,
        .devices = engine_.devices(),
        .audioRouter = engine_.audioRouter(),
        .timelines = engine_.timelines(),
        .broadcaster = engine_.broadcaster(),
        .keychain = services_.keychain,
        .log = streamLog_,
        .events = events_,
    };
}

// Runs while window_ is still being constructed, so nothing outside the callbacks may touch the
// window. The callbacks that capture `this` rely on this object owning the window that holds them.
MainWindowController::Environment ShellApplication::windowEnvironment() {
    MainWindowController::Environment e;
    e.executor = &services_.main;
    e.view.executor = &services_.main;
    // Asking would start vision's calibration, which waits for the window's
    // first picture (`startAfterFirstPicture`); until it has run the answer
    // is no all the same.
    e.view.canAutoFrame = [this] { return windowDrawn_ && vision::isVisionCapable(); };
    e.view.saveCurrentTimeline = [&timelines = engine_.timelines()] { timelines.saveCurrentTimeline(); };
    e.view.keyboard = mainKeyboardEnvironment(engine_);
    // A trail of what the user did on the canvas, in the log.
    e.view.logActivity = [](const std::string& what) { Log::debug(what); };
    const auto compositionEnvironment = composition::standardCompositionEnvironment(engine_, services_.main);
    e.composition = compositionEnvironment;
    // The maker holds the composition environment weakly and so does not prolong its life. Once
    // that environment is gone the band is still made, only without the clip swapping set below.
    e.view.makeTimeline = [this, weakComposition = std::weak_ptr(compositionEnvironment)](QWidget* parent) {
        auto* band = timelineui::makeSharedTimelineBand(
            engine_, services_, events_, parent, [parent = QPointer<QWidget>(parent)] {
                // The window is looked up at each call, not when the band is made. A destroyed
                // parent, or one whose top-level window is not a MainWindowController, opens
                // nothing.
                if (auto* window = parent ? qobject_cast<MainWindowController*>(parent->window()) : nullptr)
                    window->openLibrary();
            });
        // A question about quitting during an export is over with the export.
        connect(band, &timelineui::TimelineView::exportEnded, this, [this] {
            // The filter is made after the window, and a cast of null is null, so an export that
            // ends without a filter in place is passed over.
            if (auto* quits = qobject_cast<QuitRequests*>(quitRequests_.data())) quits->exportEnded();
        });
        // The microphone's controls sit in the band's row of controls.
        if (QWidget* audio = band->viewAudio())
            audio->layout()->addWidget(
                make<streamui::AudioView>(streamui::AudioControlsEnvironment::standard(streamServices()), audio));
        // A pick in the scenes strip while a clip replays gives the clip that scene's recording.
        if (const auto composition = weakComposition.lock())
            composition->swapClipSource = [band = QPointer<timelineui::TimelineView>(band)](
                                              const UuidBytes& sceneID, const std::string& title, const ClipPtr& clip) {
                // The composition environment is shared and can outlive the band; the guarded
                // pointer turns a late call into no call.
                if (band) band->swapClipSource(sceneID, title, clip);
            };
        return mainscreen::MainView::Environment::TimelineBand{band, band->viewTimelineBack(), band};
    };
    e.undoManager = [this]() -> UndoManager& { return engine_.timelines().undoManager(); };
    e.lastOpenedLibraryDate = [] { return PersistentSettings::lastOpenedLibraryDate().wrappedValue(); };
    e.storeLastOpenedLibraryDate = [](std::chrono::system_clock::time_point date) {
        PersistentSettings::lastOpenedLibraryDate().setWrappedValue(date);
    };
    e.shouldShowLibraryNotification = [] {
        // With nothing stored yet the notice is wanted.
        return PersistentSettings::shouldShowLibraryNotification().wrappedValue().value_or(true);
    };
    e.track = [this](const std::string& event) { events_.track(event); };
    e.showLibraryNotice = [](QWidget* anchor) { library::LibraryNotificationViewController::showBelow(anchor); };
    e.makeStreamSheet = [this](QWidget* parent, bool isLive) -> QWidget* {
        return streamui::StreamView::makeStandard(streamServices(), parent, isLive);
    };
    e.makeDebugWindow = [this](QWidget* parent) -> QWidget* {
        return make<debugwindow::DebugWindowController>(
            debugwindow::standardDebugEnvironment(engine_, services_, debugAPI_), parent);
    };
    // One record in the settings: the toolkit's geometry and the band's state.
    static constexpr const char* mainWindowFrame = "mainWindowFrame";
    e.savedFrame = []() -> std::optional<MainWindowController::SavedFrame> {
        const auto value = standardDefaults().object(mainWindowFrame);
        // A missing record, one that is not an object, or one whose geometry is not text all count
        // as no saved frame, so the window falls back to its first size.
        if (!value || !value->json.is_object()) return std::nullopt;
        const auto& record = value->json;
        const auto geometry = record.find("geometry");
        const auto shown = record.find("timelineShown");
        if (geometry == record.end() || !geometry->is_string()) return std::nullopt;
        // Only a stored false hides the timeline area: a missing or non-boolean value reads as
        // true. The type tests stand before get<bool>(), which throws on a value of another type.
        return MainWindowController::SavedFrame{geometry->get<std::string>(),
                                                shown == record.end() || !shown->is_boolean() || shown->get<bool>()};
    };
    // The name and the two keys must stay the ones savedFrame reads, or the next run does not find
    // the frame.
    e.saveFrame = [](const MainWindowController::SavedFrame& frame) {
        standardDefaults().set(
            mainWindowFrame, DefaultsStore::Value::plain(
                                 nlohmann::json{{"geometry", frame.geometry}, {"timelineShown", frame.timelineShown}}));
    };
    e.makeEditors = [this](DialogHost* dialogs) {
        return editors::EditorEnvironment::standard(dialogs, engine_, services_, events_);
    };
    return e;
}

void ShellApplication::setUpLogging(streamui::StreamLogTap& streamLog) {
    // The maker wraps a hosted handler in a new ApplicationLogHandler at each call. Every handler
    // made this way writes to the same stream log tap, held by reference, so the tap must outlive
    // logging.
    Log::setup("Linux", [&streamLog](const std::string& label, const std::string& host) -> std::unique_ptr<LogHandler> {
        return std::make_unique<ApplicationLogHandler>(HostedLogHandler::maker()(label, host), streamLog);
    });
}

// For a single call, after construction: setupWindow() may subscribe only once.
void ShellApplication::showMainWindow() {
    // Where the last run left it, before the main screen shows or hides
    // the timeline area against that frame.
    window_->restoreFrame();
    // Before the main screen registers its handlers for the shortcuts.
    hotKeys_ = std::make_unique<account::GlobalHotKeys>(
        standardDefaults(), [this](const std::string& name) { window_->desktop().hotKeyPressed(name); });
    // The user is passed as signed in at this moment; later sign-ins and sign-outs reach the
    // window through the notification center it was built with.
    window_->setupWindow(engine_.timelines().currentTimelinePublisher(), services_.library->folderPublisher(),
                         engine_.broadcaster().isBroadcasting.publisher(), services_.account.user());
    // The window's desktop object implements the dialog host, the URL opener and the hot keys, so
    // the same pointer fills all three ports. The window must therefore outlive the main screen's
    // use of them.
    mainscreen::MainWireFrame::createModule(
        window_->mainView(),
        mainscreen::standardMainScreenEnvironment(engine_, services_, events_,
                                                  {&window_->desktop(), &window_->desktop(), &window_->desktop()}));
    // Until the main screen's presenter owns it: scenes waiting for a phone
    // get the first one that connects.
    FirstPhoneAssignment::Environment phones;
    phones.phones = engine_.links().connectionGroup().connectedCamerasPublisher();
    phones.currentTimeline = engine_.timelines().currentTimelinePublisher();
    phones.sceneUpdated = [&router = engine_.videoRouter()](const std::shared_ptr<Scene>& scene) {
        router.sceneUpdated(scene);
    };
    phones.saveCurrentTimeline = [&timelines = engine_.timelines()] { timelines.saveCurrentTimeline(); };
    phones.main = &services_.main;
    firstPhone_ = std::make_unique<FirstPhoneAssignment>(std::move(phones));
    // A setting that was never stored counts as not floating.
    window_->setFloating(PersistentSettings::alwaysOnTop().wrappedValue().value_or(false));
    window_->bringToFront(true);
    // Follows bringToFront() because a window without a native handle has no exposure to wait for,
    // and the encoder and vision would then start at once.
    startAfterFirstPicture();

    services_.deepLinks.setScenePackHandlers(
        [&timelines = engine_.timelines()](std::function<void()> saved) {
            // The save's error is not passed on: `saved` runs after a failed save as well, just as
            // a switch of project goes on whatever the save's outcome.
            timelines.saveCurrentTimeline([saved](std::error_code) { saved(); });
        },
        [this](const std::string& id) { downloadAndOpenScenePack(id); });
}

namespace {

// Runs `then` once, on the GUI thread, right after `window` is first exposed
// and its picture flushed to the display.
class FirstExposure final : public QObject {
public:
    // Being the window's child, the filter is destroyed with it; if the window is never exposed,
    // `then` never runs.
    FirstExposure(QWindow* window, std::function<void()> then) : QObject(window), then_(std::move(then)) {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An expose event is also sent when a window stops being visible, so the event alone does
        // not prove there is a picture. The cast holds because the filter is installed on a
        // QWindow only.
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            // Removed at once: deleteLater() acts only when control is back in the event loop, and
            // another expose event before that would find then_ already moved from.
            watched->removeEventFilter(this);
            // The window paints and flushes while it handles this event: a
            // zero timer runs after that.
            QTimer::singleShot(0, watched, std::move(then_));
            // Deferred, as this object is still in the middle of handling the event.
            deleteLater();
        }
        // The event is passed on in every case; swallowing it would keep the window from painting.
        return false;
    }

private:
    std::function<void()> then_;
};

}  // namespace

void ShellApplication::startAfterFirstPicture() {
    // What the window's first picture does not need waits for it, so it
    // neither holds the GUI thread nor takes the cores the window is built
    // on: the virtual camera's encoder opens and warms up on its own queue
    // (a camera client joining later finds it ready), then vision measures
    // its cost on a thread of its own, and only then does a first launch ask
    // whether vision is capable (so the two measurements never share the
    // cores, and the question never starts the calibration early).
    const auto start = [this] {
        // From here on canAutoFrame puts its question to vision instead of answering no by itself.
        windowDrawn_ = true;
        // Its frame is known now, and where a window manager put it.
        window_->settleFrame();
        // The completion itself reads no member, because this object may be gone by then: `main`
        // and `alive` are its own copies, and `this` is only handed on to the posted task, which
        // runs on the main loop where the members are used.
        engine_.videoRouter().prepareVirtualCameraEncoder(
            [main = &services_.main, alive = std::weak_ptr(alive_), this] {
                // A quit before this waits for its warm-up to end.
                Log::debug("The virtual camera's encoder has finished opening");
                vision::startVisionCalibration();
                runOnMain(
                    main, alive,
                    [this] {
                        // Set before the waiting callbacks run, so that one of them which looks at
                        // the flag sees calibration as started.
                        calibrationStarted_ = true;
                        // The list is emptied before the first call. A callback that adds another
                        // entry then changes the member, not the list being walked.
                        for (auto& waiting : std::exchange(afterCalibrationStarted_, {})) waiting();
                    },
                    MainHop::alwaysPost);
            });
    };
    // Exposure is tested first because it may already have happened, and a filter installed now
    // could wait for an event that does not come again.
    QWindow* handle = window_->windowHandle();
    if (handle && handle->isExposed()) {
        // Still through the event loop, so that a paint in progress finishes first; with this
        // object as context, the call is dropped if the object is destroyed before it.
        QTimer::singleShot(0, this, start);
    } else if (handle) {
        new FirstExposure(handle, start);
    } else {
        // No native window to watch: the encoder and vision start now.
        start();
    }
}

void ShellApplication::showSignIn(bool registerPage) {
    // A click in the user menu is answered with a dialog; the launch only logs.
    if (account::SignInAvailability::unavailableReasonHere()) {
        Log::warning("The sign-in window is not available to the root user", true);
        return;
    }
    // registerPage matters only when a window is made; one that still exists is shown and brought
    // forward.
    if (!signInWindow_)
        signInWindow_ = account::LoginRegisterWireFrame::createWindow(
            registerPage, account::LoginRegisterWireFrame::standardEnvironment(services_.main, services_.account,
                                                                               events_, &window_->desktop()));
    // show() alone does not bring forward a window that is already visible but covered, hence
    // raise() and activateWindow() after it.
    signInWindow_->show();
    signInWindow_->raise();
    signInWindow_->activateWindow();
}

void ShellApplication::showPreferences() {
    // Made on the first request and used again after that. The hot keys are only lent to it and
    // exist from showMainWindow() on, so the preferences must not be opened earlier.
    if (!preferencesWindow_)
        preferencesWindow_ = account::PreferencesWireFrame::createWindow(standardDefaults(), hotKeys_.get());
    showOver(preferencesWindow_, window_.get());
}

// Builds a new menu for each click, so endpoints, sign-in state and position are those of that
// moment.
void ShellApplication::showUserMenu() {
    const auto& constants = Constants::conditionalConstants();
    account::UserMenuPresenter::Environment e;
    e.showSignIn = [this](bool registerPage) { showSignIn(registerPage); };
    e.signInUnavailable = [] { return account::SignInAvailability::unavailableReasonHere(); };
    e.lastLaunchedVersion = [] { return PersistentSettings::lastLaunchedVersion().wrappedValue(); };
    e.accessToken = [] { return PersistentSettings::accessToken().wrappedValue(); };
    e.directLoginEndpoint = constants.SorvenAccountsDirectLoginEndpoint;
    e.accountsEndpoint = constants.SorvenAccountsEndpoint;
    e.urlOpener = &window_->desktop();
    // Clicks arrive from the toolkit; the account services take them on the main loop.
    e.resyncCalendar = [&main = services_.main, &calendar = services_.calendar] {
        runOnMain(
            &main, [&calendar] { calendar.resyncCalendar(); }, MainHop::alwaysPost);
    };
    e.signedIn = [&account = services_.account] { return account.user().has_value(); };
    e.dialogs = &window_->desktop();
    e.logout = [&main = services_.main, &account = services_.account] {
        runOnMain(
            &main, [&account] { account.logout(); }, MainHop::alwaysPost);
    };
    e.main = &services_.main;
    // The flag is the sign-in state at the click, while e.signedIn asks the account again at each
    // call.
    auto* menu = make<account::UserMenuViewController>(std::move(e), services_.account.user().has_value(),
                                                       services_.notifications, window_.get());
    QWidget* anchor = window_->titleBar()->widgetForAction(window_->buttonUser());
    // Lines up the right edges, with the menu just under the item. For an item 40 wide at x = 900
    // and a menu 200 wide the offset is 40 - 200 = -160, so the menu spans 740 to 940 and ends
    // where the item does. The size hint serves as the width because the menu has not been shown
    // yet. If the toolbar has no widget for the item, the menu opens at the window's top left
    // corner.
    const QPoint below = anchor
                             ? anchor->mapToGlobal(QPoint(anchor->width() - menu->sizeHint().width(), anchor->height()))
                             : window_->mapToGlobal(QPoint(0, 0));
    menu->move(below);
    menu->show();
}

void ShellApplication::downloadAndOpenScenePack(const std::string& id) {
    // The environment is built for the first pack and shared by later ones. It borrows the
    // dialogs, the main loop and the pack queue, so all three must last as long as a fetch can
    // run.
    if (!scenePacks_) {
        auto environment = std::make_shared<ScenePackFetch::Environment>();
        environment->dialogs = dialogs_.get();
        environment->main = &services_.main;
        environment->worker = &scenePackQueue_;
        environment->packURL = [&api = services_.api](const std::string& packID,
                                                      API::Completion<std::string> completion) {
            api.getScenePackURL(packID, std::move(completion));
        };
        environment->download = [&api = services_.api](const std::string& url, const std::filesystem::path& destination,
                                                       std::uintmax_t maxBytes, API::ProgressHandler progress,
                                                       std::function<void(std::optional<HttpError>)> completion) {
            // The size limit changes place: the fetch passes it third, api.download() takes it
            // last.
            api.download(url, destination, std::move(progress), std::move(completion), maxBytes);
        };
        environment->downloadFolder = [library = services_.library] { return library->readyDownloadFolder(); };
        // mkdir creates one level only, where a recursive call would bring a missing parent back;
        // mode 0700 opens the folder to its owner alone.
        environment->importPack = [library = services_.library](const std::filesystem::path& archive,
                                                                const std::filesystem::path& into) {
            // Only the unpacking's own folder, inside the fetch's: a fetch
            // folder that went with the library's disk stays gone, and the
            // import then fails.
            ::mkdir(into.c_str(), 0700);
            return ScenePackImporter().importPack(archive, into, library->rootURL());
        };
        // Takes the same route as the library's projects, so the open project is saved before the
        // imported one replaces it.
        environment->saveAndOpen = [this](const std::filesystem::path& package) { projects_->saveAndOpen(package); };
        scenePacks_ = std::move(environment);
    }
    ScenePackFetch::start(scenePacks_, id);
}

}  // namespace sorven::shell
