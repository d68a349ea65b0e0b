// The application put together: the main window and its menu bar, the
// shell's commands and the delegate with the real launch steps, the engine's
// shared components, the update feed, the sleep inhibitor and the second
// launches forwarded by the single-instance socket.
//
// Made on the GUI thread once the QApplication exists and the build
// constants are configured; everything here runs on the main loop, which is
// the GUI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "app/account/GlobalHotKeys.h"
#include "app/main/presenter/FirstPhoneAssignment.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/ApplicationMenu.h"
#include "app/shell/CameraHistory.h"
#include "app/shell/Dialogs.h"
#include "app/shell/ProjectOpener.h"
#include "app/shell/ScenePackFetch.h"
#include "app/shell/qt/LogindInhibitor.h"
#include "app/shell/qt/MainWindowController.h"
#include "app/shell/qt/UpdateFeed.h"
#include "kit/account/AnalyticsUploader.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/wiring/Engine.h"

namespace sorven::shell {

class ShellApplication : public QObject {
    Q_OBJECT

public:
    // Every window it makes reaches the engine through `engine`, which
    // outlives it.
    ShellApplication(Engine& engine, std::unique_ptr<Dialogs> dialogs, QObject* parent = nullptr);
    ~ShellApplication() override;

    // Runs the launch on the main loop, then opens what the command line
    // names (a package or a link).
    void launch(const QStringList& arguments);
    // A later `sorven` forwarded its arguments: open them, or reopen.
    void secondLaunch(const QStringList& arguments);
    void terminate();

    MainWindowController& window() { return *window_; }
    AppDelegate& delegate() { return *delegate_; }

    // Command-line arguments as the delegate takes URLs: paths made
    // absolute against `workingDirectory`, links kept as they are.
    static QStringList urlsFromArguments(const QStringList& arguments, const QString& workingDirectory);
    static bool isProjectPackage(std::string_view url);
    // Sends the process's log records to standard error and the hosted log.
    // Run first thing after the constants are configured: the first record
    // logged before it would bind the plain standard-output handler for good.
    static void setUpLogging();

private:
    AppDelegate::Environment delegateEnvironment();
    static MainWindowController::Environment windowEnvironment(Engine& engine);
    void connectMenu();
    // The main screen's presenter, when the window shows the main view and it has one.
    std::shared_ptr<mainscreen::MainPresenterProtocol> mainPresenter() const;
    void exportTimeline();
    void showMainWindow();
    void downloadAndOpenScenePack(const std::string& id);
    void showSignIn(bool registerPage);
    void showPreferences();
    void showUserMenu();

    Engine& engine_;
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<MainWindowController> window_;
    std::unique_ptr<ProjectOpener> projects_;
    std::shared_ptr<ApplicationMenu> menu_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<CameraHistory> cameraHistory_;
    std::unique_ptr<FirstPhoneAssignment> firstPhone_;
    std::shared_ptr<const ScenePackFetch::Environment> scenePacks_;
    DispatchQueue scenePackQueue_{"co.sorven.ScenePack"};
    UpdateFeed updates_;
    LogindInhibitor inhibitor_;
    std::shared_ptr<AnalyticsUploader> analytics_;
    std::unique_ptr<account::GlobalHotKeys> hotKeys_;
    QPointer<QWidget> signInWindow_;
    QPointer<QWidget> preferencesWindow_;
    CancellableSet cancellables_;
    // Gone first: a menu command still queued on the main loop then finds
    // no shell to run against.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

}  // namespace sorven::shell
