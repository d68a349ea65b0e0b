// What the application delegate asks of the desktop at start-up and at a
// second launch: the shell's answers, made from the engine and the windows
// it holds.
#include "app/shell/ShellApplication.h"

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
#include "app/model/shell/SettingsWriteCheck.h"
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
#include "app/uikit/MakeView.h"
#include "app/uikit/QtRunOnMain.h"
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
#include "kit/link/camera/CameraSocketPath.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/link/transport/TransportError.h"
#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/capture/PipeWireAudioNodes.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/WorkerPool.h"
#include "kit/platform/reactive/Merge.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/settings/StandardDefaults.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/recording/RecordingManager.h"

namespace sorven::shell {

AppDelegate::Environment ShellApplication::delegateEnvironment() {
    AppDelegate::Environment e;
    // The log and the engine are set up before the window is made
    // (setUpLogging, configureEngine); what the start-up needs next is here.
    e.setUpLogging = [] { Clipboard::setGeneral(std::make_shared<QtClipboard>()); };
    e.startCrashReporting = [this] { crashReporting_.start(Constants::conditionalConstants().CrashReportingApiKey); };
    e.watchCameraHistory = [this] {
        cameraHistory_ = std::make_unique<CameraHistory>(engine_.devices().videoInputsPublisher(),
                                                         engine_.links().connectionGroup().connectedCamerasPublisher(),
                                                         services_.main);
    };
    e.startSoftwareUpdates = [this] {
        updates_.setFeedURL(Constants::conditionalConstants().UpdateFeedURL);
        updates_.startBackgroundChecks();
    };
    e.bindRecordingGate = [this] { menu_->bindRecordingGate(engine_.recordings().recordingStatusPublisher()); };
    e.setBitrateMarks = [this] { menu_->setBitrateMarks(); };
    e.hideDebugMenu = [this] { menu_->hideDebugItem(); };
    e.setToggleMarks = [this] { menu_->setToggleMarks(); };
    e.startServerLinks = [this] {
        auto& server = engine_.links();
        server.startListeningForWirelessConnections();
        server.startListeningForDALClients();
        server.startBrowsingForWiredConnections();
    };
    e.refreshUserProfile = [&account = services_.account, &main = services_.main] {
        // Once the keychain has answered, off the main loop.
        PersistentSettings::accessToken().whenLoaded(main, [&account] {
            if (PersistentSettings::accessToken().wrappedValue()) account.updateUserProfile(nullptr);
        });
    };
    e.sendAppStart = [this] {
        // Off (nothing queued or sent) unless an endpoint and key are set.
        const auto& constants = Constants::conditionalConstants();
        AnalyticsUploader::Configuration analytics;
        analytics.writeKey = constants.AnalyticsWriteKey;
        analytics.endpoint = constants.AnalyticsEndpoint;
        analytics_ = std::make_shared<AnalyticsUploader>(std::move(analytics));
        std::weak_ptr<AnalyticsUploader> uploader = analytics_;
        // The flush runs at termination, right before the process ends:
        // it waits for the upload, briefly.
        mainscreen::EventTracking::Configuration tracking;
        tracking.trackApplicationLifecycleEvents = true;
        tracking.recordScreenViews = true;
        tracking.version = BuildInfo::version();
        // Read before the launch stores this version as the last one.
        tracking.lastLaunchedVersion = PersistentSettings::lastLaunchedVersion().wrappedValue();
        events_.setup(
            analytics_,
            [uploader] {
                if (auto client = uploader.lock()) client->flushAndWait(std::chrono::seconds(3));
            },
            std::move(tracking));
        // Watches the whole application's windows; gone with the shell,
        // whose events it sends to.
        screenViews_ = new account::ScreenViewRecorder([this](const std::string& name) { events_.screen(name); }, qApp);
        services_.account.setAnalyticsClient(analytics_);
        events_.track("app_start");
    };
    e.updateLogUserID = [&account = services_.account] {
        const auto& user = account.user();
        Log::updateUserID(user ? std::optional<std::string>(user->id) : std::nullopt);
    };
    e.showMainWindow = [this] {
        showMainWindow();
        // Over the window, once: settings that cannot be saved would
        // otherwise be back as they were at the next start without a word.
        cancellables_.insert(SettingsWriteCheck::start(standardDefaults(), &services_.main, dialogs_.get()));
    };
    e.setUpStatusItem = [this] { statusBar_.setup([this] { return window_.get(); }); };
    e.showSignIn = [this](bool registerPage) { showSignIn(registerPage); };
    e.handleDeepLink = [&deepLinks = services_.deepLinks](const std::string& url) { deepLinks.handle(url); };
    e.lastLaunchedVersion = [] { return PersistentSettings::lastLaunchedVersion().wrappedValue(); };
    e.currentVersion = BuildInfo::version();
    e.hasAccessToken = [&main = services_.main](std::function<void(bool)> answer) {
        PersistentSettings::accessToken().whenLoaded(main, [answer = std::move(answer)] {
            answer(PersistentSettings::accessToken().wrappedValue().has_value());
        });
    };
    e.evaluateVisionCapability = [this](std::function<void(bool)> answer) {
        // The capability may be measured, which takes a while: not on the
        // main loop, and not before the measurement was started after the
        // window's first picture (startAfterFirstPicture).
        auto evaluate = [&workers = services_.workers, &main = services_.main, answer = std::move(answer)] {
            workers.post([&main, answer] {
                const bool capable = vision::awaitVisionCapable();
                runOnMain(
                    &main, [answer, capable] { answer(capable); }, MainHop::alwaysPost);
            });
        };
        if (calibrationStarted_)
            evaluate();
        else
            afterCalibrationStarted_.push_back(std::move(evaluate));
    };
    e.storeLaunchedVersion = [](const std::string& version) {
        PersistentSettings::lastLaunchedVersion().setWrappedValue(version);
    };
    e.holdProcessActivity = [this] { inhibitor_.acquire("Running streaming services"); };
    e.checkVirtualDevices = [this] {
        static DispatchQueue probes("co.sorven.VirtualDevicesCheck");
        auto check = std::make_shared<VirtualDevicesCheck::Environment>();
        // The camera's node is followed through the registry the engine
        // already reads, read again on the main loop after each change there.
        const auto nodes = engine_.pipeWireNodes();
        const auto cameraThere = [nodes] { return nodes->hasVideoSource(VirtualCameraDevice::pipeWireNodeName); };
        check->cameraPresent = cameraThere;
        check->cameraPresence = merge<int>({nodes->changes(), AnyPublisher<int>::just(0)})
                                    .receiveOn(services_.main)
                                    .map([cameraThere](const int&) { return cameraThere(); })
                                    .removeDuplicates();
        check->microphonePresent = [&audio = engine_.audioRouter()] { return audio.isHALActive(); };
        check->cameraSocketTrouble =
            [&links = engine_.links()]() -> std::optional<VirtualDevicesCheck::CameraSocketTrouble> {
            const auto state = links.dalListener().state();
            if (!state || state->kind() != ListenerState::Kind::failed) return std::nullopt;
            VirtualDevicesCheck::CameraSocketTrouble trouble{links.dalSocketPath(), state->error()};
            // Only one that answers as our listener is another Sorven.
            if (trouble.error == TransportError::socketInUse)
                if (auto holder = CameraSocketPath::identifyListener(trouble.path)) trouble.error = holder;
            return trouble;
        };
        check->microphonePresence = engine_.audioRouter().isHALActivePublisher();
        check->worker = &probes;
        check->main = &services_.main;
        // The hosts that scripts/run starts beside the application get this long.
        check->delay = std::chrono::seconds(5);
        check->notify = [this](const std::string& notice) {
            Log::warning(notice);
            if (const auto& view = window_->mainView())
                view->showToast(notice, std::nullopt, std::nullopt, std::nullopt, std::chrono::seconds(4));
        };
        cancellables_.insert(VirtualDevicesCheck::start(std::move(check)));
    };
    e.sendAppEnd = [this] {
        events_.track("app_end");
        events_.flush();
    };
    e.hasWindows = [] { return !QApplication::topLevelWidgets().isEmpty(); };
    e.raiseFirstWindow = [this](bool makeKey) { window_->bringToFront(makeKey); };
    e.isProjectPackage = [](std::string_view url) { return isProjectPackage(url); };
    e.saveAndOpenProject = [this](std::string_view url) { projects_->saveAndOpen(std::filesystem::path(url)); };
    e.dialogs = dialogs_.get();
    e.openSupportPage = [](const std::string& path) {
        DesktopOpener::openWebPage(QUrl(QString::fromStdString(SupportSite::address() + path)));
    };
    return e;
}

}  // namespace sorven::shell
