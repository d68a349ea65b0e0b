// The application put together: the main window and its menu bar, the
// shell's commands and the delegate with the real launch steps, the update
// feed, the sleep inhibitor and the second launches forwarded by the
// single-instance socket. It owns the application's own helpers (the
// analytics, the tray icon, crash reporting, the developer window's store
// of requests) and hands them, with the engine and the process's services
// it is given, to every screen's builder.
//
// Made on the GUI thread once the QApplication exists and the build
// constants are configured; everything here runs on the main loop, which is
// the GUI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/account/GlobalHotKeys.h"
#include "app/account/StatusBarManager.h"
#include "app/debug/model/DebugAPIHelper.h"
#include "app/main/presenter/EventTracking.h"
#include "app/main/presenter/FirstPhoneAssignment.h"
#include "app/model/shell/AppDelegate.h"
#include "app/model/shell/ApplicationMenu.h"
#include "app/model/shell/CameraHistory.h"
#include "app/model/shell/CrashReporting.h"
#include "app/model/shell/Dialogs.h"
#include "app/model/shell/KeptChangesOffer.h"
#include "app/model/shell/ProjectOpener.h"
#include "app/model/shell/ScenePackFetch.h"
#include "app/shell/LogindInhibitor.h"
#include "app/shell/MainWindowController.h"
#include "app/shell/UpdateFeed.h"
#include "app/streamui/StreamServices.h"
#include "app/streamui/model/StreamLogTap.h"
#include "kit/account/AnalyticsUploader.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/timeline/KeepingPlaces.h"
#include "kit/wiring/Engine.h"
#include "kit/wiring/ProcessServices.h"

namespace sorven::shell {

class ShellApplication : public QObject {
    Q_OBJECT

public:
    // Every window it makes reaches the engine through `engine` and the
    // process's services through `services`; both, and `streamLog`, outlive
    // it.
    ShellApplication(Engine& engine, const ProcessServices& services, streamui::StreamLogTap& streamLog,
                     std::unique_ptr<Dialogs> dialogs, QObject* parent = nullptr);
    ~ShellApplication() override;

    // Runs the launch on the main loop, then opens what the command line
    // names (a package or a link).
    void launch(const QStringList& arguments);
    // A later `sorven` forwarded its arguments: open them, or reopen.
    void secondLaunch(const QStringList& arguments);
    void terminate();
    // Quits as Quit does, but asks nothing: nobody is there to answer
    // (TerminationSignals.h).
    void quitWithoutAsking();
    // What the process ends with once `terminate` has run: 0, or
    // `changesLostStatus` when the open project's changes could be neither
    // saved nor kept for the next start.
    int exitStatus() const { return exitStatus_; }
    static constexpr int changesLostStatus = 1;

    MainWindowController& window() { return *window_; }
    AppDelegate& delegate() { return *delegate_; }
    mainscreen::EventTracking& events() { return events_; }

    // Command-line arguments as the delegate takes URLs: paths made
    // absolute against `workingDirectory`, links kept as they are.
    static QStringList urlsFromArguments(const QStringList& arguments, const QString& workingDirectory);
    static bool isProjectPackage(std::string_view url);
    // Sends the process's log records to standard error, the hosted log and
    // `streamLog`, which lives until the process ends. Run first thing after
    // the constants are configured: the first record logged before it would
    // bind the plain standard-output handler for good.
    static void setUpLogging(streamui::StreamLogTap& streamLog);

signals:
    // A quit was let through (no export to ask about, or the user said
    // Quit): the application ends from here, whatever is still open.
    void quitGoesAhead();

private:
    AppDelegate::Environment delegateEnvironment();
    MainWindowController::Environment windowEnvironment();
    streamui::StreamServices streamServices();
    void connectMenu();
    // The main screen's presenter, when the window shows the main view and it has one.
    std::shared_ptr<mainscreen::MainPresenterProtocol> mainPresenter() const;
    void exportTimeline();
    void showMainWindow();
    // Offers back, over the window, the changes an earlier quit kept.
    void offerKeptChanges();
    // Keeps the open project's changes, which the quit's save did not write
    // (`why`), where the next start finds them; says so, or that they are lost.
    void keepUnsavedChanges(std::error_code why);
    // Starts the work the window's first picture does not need, once it is drawn.
    void startAfterFirstPicture();
    void downloadAndOpenScenePack(const std::string& id);
    void showSignIn(bool registerPage);
    void showPreferences();
    void showUserMenu();

    Engine& engine_;
    const ProcessServices services_;
    streamui::StreamLogTap& streamLog_;
    // Before the windows, which use them, and gone after them.
    mainscreen::EventTracking events_;
    CrashReporting crashReporting_;
    debugwindow::DebugAPIHelper debugAPI_;
    account::StatusBarManager statusBar_;
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<MainWindowController> window_;
    std::unique_ptr<ProjectOpener> projects_;
    std::shared_ptr<ApplicationMenu> menu_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<CameraHistory> cameraHistory_;
    std::unique_ptr<FirstPhoneAssignment> firstPhone_;
    std::unique_ptr<KeptChangesOffer> keptChanges_;
    // The current project as it was when it became current, and where its
    // folder's disk was mounted then (main loop).
    std::optional<std::string> openedProjectData_;
    std::optional<DiskMount> openedProjectMount_;
    int exitStatus_ = 0;
    // Set once the window's first picture is drawn, and once vision's
    // calibration started after it; what waits for the latter.
    bool windowDrawn_ = false;
    bool calibrationStarted_ = false;
    std::vector<std::function<void()>> afterCalibrationStarted_;
    std::shared_ptr<const ScenePackFetch::Environment> scenePacks_;
    DispatchQueue scenePackQueue_{"co.sorven.ScenePack"};
    UpdateFeed updates_;
    LogindInhibitor inhibitor_;
    std::shared_ptr<AnalyticsUploader> analytics_;
    std::unique_ptr<account::GlobalHotKeys> hotKeys_;
    QPointer<QObject> screenViews_;
    // Holds a quit while an export runs, until the user has answered.
    QPointer<QObject> quitRequests_;
    QPointer<QWidget> signInWindow_;
    QPointer<QWidget> preferencesWindow_;
    CancellableSet cancellables_;
    // Gone first: a menu command still queued on the main loop then finds
    // no shell to run against.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

}  // namespace sorven::shell
