// The main screen's presenter: the one place where the user's edits of the
// current project become model changes. Each edit changes the project
// first, then tells the video router about the current scene, then has the
// project saved; selections are saved with the next save. It also hands
// every composed program picture to the canvas preview, follows the open
// project and its clip list, keeps the one confirmation dialog it shows,
// reports analytics events through the interactor, and keeps the record of
// streaming virtual-camera clients that decides whether scene changes are
// reported as seen by them.
//
// Owned by the view; holds the view weakly and skips every view step once
// it is gone (model changes, saves and events still happen). Main loop,
// except the program-picture feed, which runs on the thread that composed
// the picture and touches nothing of the presenter: it hands the picture
// to the view's sink unless the presenter or the view is gone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "app/main/presenter/CanvasDelegate.h"
#include "app/main/presenter/MainInteractorInputProtocol.h"
#include "app/main/presenter/MainInteractorOutputProtocol.h"
#include "app/main/presenter/MainPresenterProtocol.h"
#include "app/main/presenter/MainViewProtocol.h"
#include "app/main/presenter/MainWireFrameProtocol.h"
#include "app/main/presenter/Scheduler.h"
#include "app/main/presenter/ScreenCaptureAccess.h"
#include "app/model/canvas/AddToSceneDelegate.h"
#include "app/model/shared/DialogHost.h"
#include "app/model/shared/MainThread.h"
#include "app/model/shared/OverlayCameraDelegate.h"
#include "app/model/shared/OverlayImageDelegate.h"
#include "app/model/shared/OverlayScreenShareDelegate.h"
#include "app/model/shared/OverlayTextDelegate.h"
#include "app/model/shared/ScenesDrawerDelegate.h"
#include "app/model/shared/SelectFilterDelegate.h"
#include "app/model/shared/TimelineDelegate.h"
#include "app/model/uikit/Toast.h"
#include "kit/core/RecordingStatus.h"
#include "kit/media/SampleBuffer.h"
#include "kit/messages/SorvenMessage.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/Uuid.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/Timeline.h"

namespace sorven {
class Toast;
}

namespace sorven::mainscreen {

class MainPresenter final : public MainPresenterProtocol,
                            public MainInteractorOutputProtocol,
                            public ScenesDrawerDelegate,
                            public AddToSceneDelegate,
                            public CanvasDelegate,
                            public OverlayCameraDelegate,
                            public TimelineDelegate,
                            public OverlayImageDelegate,
                            public OverlayTextDelegate,
                            public OverlayScreenShareDelegate,
                            public SelectFilterDelegate,
                            public std::enable_shared_from_this<MainPresenter> {
public:
    static constexpr Duration toastDuration = std::chrono::seconds(2);
    static constexpr Duration warningDuration = std::chrono::seconds(4);
    static constexpr Duration lostFolderDuration = std::chrono::seconds(10);
    static constexpr Duration systemRequirementsDelay = std::chrono::seconds(2);
    static constexpr Duration canvasMenuHideDelay = std::chrono::seconds(2);

    // What the presenter reads and calls of the rest of the process.
    struct RecordedPictures {
        std::int64_t offered = 0;
        std::int64_t written = 0;
    };

    struct Environment {
        std::function<std::shared_ptr<Timeline>()> currentTimeline;
        // The current project on subscription, then each new one.
        AnyPublisher<std::shared_ptr<Timeline>> currentTimelinePublisher;
        std::function<TimelineState()> timelineState;
        // The video router's `sceneUpdated`, and the timeline manager's save.
        std::function<void(const std::shared_ptr<Scene>&)> sceneUpdated;
        std::function<void()> saveCurrentTimeline;
        // The router's program picture, on the thread that composed it.
        AnyPublisher<std::optional<SampleBuffer>> programPictures;
        AnyPublisher<std::optional<RecordingStatus>> recordingStatus;
        // Why the last recording failed, in the error's words; empty when unknown.
        std::function<std::string()> recordingFailureReason;
        // The folder a recording's movies will be kept in, once the folders
        // they were meant for are found gone during the recording (empty:
        // no folder would keep them then); any thread.
        AnyPublisher<std::filesystem::path> recordingDestinationLost = AnyPublisher<std::filesystem::path>::never();
        // Why the folders tried before that one would not keep them, in
        // the user's words ("Kept recordings: Not a directory"); empty when
        // none refused.
        std::function<std::string()> recordingKeepRefusals;
        // The pictures the last ended recording was offered and wrote, all
        // sources together (read when it has ended).
        std::function<RecordedPictures()> recordedPictures;
        // The outcome of every project save (empty: written), from any thread.
        AnyPublisher<std::error_code> projectSaveResults = AnyPublisher<std::error_code>::never();
        std::function<bool(const NetworkDevice&)> isConnectedOverUSB;
        // The registered phones now, one camera per link.
        std::function<std::vector<Camera>()> connectedPhones;
        std::function<bool()> cameraGridOn;
        // Whether vision runs in real time here; a warning follows the
        // view's load when it does not. Asked 2 s after the load.
        std::function<bool()> hasCapableGPU;
        // Whether the looks (theme filters) can be drawn here.
        std::function<bool()> supportsThemeFilters;
        // Seconds since 1970.
        std::function<double()> now;
        // Virtual-camera clients' starts and stops, from any thread; the
        // presenter subscribes through these while its view is loaded.
        std::function<Cancellable(std::function<void(const UuidBytes&)> started,
                                  std::function<void(const UuidBytes&, const std::optional<std::string>&)> stopped)>
            observeVirtualCameraClients;
        // Sign-in and sign-out (with the signed-in user's name), on the main loop.
        std::function<Cancellable(std::function<void(const std::string& name)> signedIn,
                                  std::function<void()> signedOut)>
            observeSignIn;
        DialogHost* dialogs = nullptr;
        Scheduler* main = nullptr;

        // --- Layers, look and framing (each may be left unset: its step is skipped)
        // The server manager's send to one phone, without completion.
        std::function<void(SorvenMessage, const NetworkDevice&)> sendToPhone;
        // The local cameras' capture sessions, started for the camera
        // drawer's tiles; then those no scene of the project uses, stopped.
        std::function<void()> startLocalCameraSessions;
        std::function<void()> stopUnusedCaptureSessions;
        // The router leaves a scene's image (text) layers to the open editor.
        std::function<void(const std::shared_ptr<Scene>&)> hideImageOverlay;
        std::function<void(const std::shared_ptr<Scene>&)> hideTextOverlay;
        std::function<void()> updateFaceRecognitionRequests;
        std::function<void()> updatePersonSegmentationRequests;
        std::function<void(const UuidBytes& sceneID)> reloadFilmstrip;
        // The stored switches of the grid (read above), the watermark and the floating window.
        std::function<void(bool)> setCameraGridOn;
        std::function<bool()> watermarkOn;
        std::function<void(bool)> setWatermarkOn;
        std::function<bool()> alwaysOnTop;
        std::function<void(bool)> setAlwaysOnTop;
        // --- Notices and snapshot ----------------------------------------
        // The router's latest composed picture of a scene; nothing before
        // its first one.
        std::function<std::optional<SampleBuffer>(const std::shared_ptr<Scene>&)> snapshot;
        // The media library's root folder, where snapshots go.
        std::function<std::filesystem::path()> libraryFolder;
        // Whether screens can be captured; without one nothing is checked.
        ScreenCaptureAccess* screenCapture = nullptr;
    };

    explicit MainPresenter(Environment environment);
    ~MainPresenter() override;

    void setView(std::weak_ptr<MainViewProtocol> view) { view_ = std::move(view); }
    void setInteractor(std::shared_ptr<MainInteractorInputProtocol> interactor) { interactor_ = std::move(interactor); }
    void setWireFrame(std::shared_ptr<MainWireFrameProtocol> wireFrame) { wireFrame_ = std::move(wireFrame); }
    const std::shared_ptr<MainInteractorInputProtocol>& interactor() const { return interactor_; }

    // MainPresenterProtocol, MainInteractorOutputProtocol
    void viewDidLoad() override;
    void selectScene(const std::shared_ptr<Scene>& scene) override;
    void selectScene(int index) override;
    void selectNextScene() override;
    void selectPreviousScene() override;
    void confirmRemoveScene(const std::shared_ptr<Scene>& scene) override;
    void confirmDeleteAllScenes() override;
    void confirmDeleteAllClips() override;
    void closeAllPanels() override;
    void closePanels(bool camera, bool screenShare, bool image, bool text, bool filter) override;
    void refreshCurrentSceneTile() override;
    void moveScenes(const std::vector<std::shared_ptr<Scene>>& order) override;

    // ScenesDrawerDelegate
    void renameScene(const std::shared_ptr<Scene>& scene, const std::string& from, const std::string& to) override;
    void addNewScene() override;
    void duplicateScene(const std::shared_ptr<Scene>& scene) override;

    // Removes without asking; nothing when the project has fewer than two scenes.
    void deleteScene(const std::shared_ptr<Scene>& scene);
    void deleteAllScenes();

    // The screen-share and filter drawers closed by their own buttons, and
    // a notice a drawer asks for.
    void screenShareDrawerDidClose() override;
    void filterDrawerDidClose() override;
    void show(const ToastNotice& toast) override;

    // Brings the canvas toolbar in line with the current scene and the
    // timeline's state; `delayedHide` lets the canvas menu linger.
    void updateCanvasControls(bool delayedHide);

    // Virtual-camera clients, as their notices arrive on the main loop.
    void dalClientStarted(const UuidBytes& client);
    void dalClientStopped(const UuidBytes& client, const std::optional<std::string>& processName);
    void camerasChanged(const std::vector<Camera>& cameras);

    // --- Layers, look and framing ---------------------------------------------
    // Canvas and add-to-scene buttons. Camera, image and text close the
    // other panels and open theirs once; a second press leaves it open.
    void buttonCanvasCameraClicked() override;
    void buttonCanvasScreenClicked() override;
    void buttonCanvasImageClicked() override;
    void buttonCanvasTextClicked() override;
    void buttonCanvasFilterClicked() override;
    // Only for a phone camera scene: the phone blurs its own picture, so
    // neither the router nor the project file is told now.
    void buttonCanvasBlurClicked() override;
    void didClickAddToSceneCamera() override { buttonCanvasCameraClicked(); }
    void didClickAddToSceneScreen() override { buttonCanvasScreenClicked(); }
    void didClickAddToSceneImage() override { buttonCanvasImageClicked(); }
    void didClickAddToSceneText() override { buttonCanvasTextClicked(); }
    void mouseEnteredCanvas() override;
    void mouseExitedCanvas() override;
    void mouseDownCanvas() override;

    void cameraDrawerDidHide() override;
    // None or noCamera removes the base layer. A phone's lens is sent to
    // the phone and becomes its selected lens here. Runs on the main loop:
    // called elsewhere, it goes there first.
    void selectCamera(const std::optional<Camera>& camera, DeviceInformation::CaptureDevicePtr lens) override;
    void selectScreenSource(const ScreenCaptureSessionInputType& source) override;
    // The editors' complete lists of the current scene's image (text) layers.
    void updateImageOverlays(const std::vector<std::shared_ptr<OverlayImage>>& overlays) override;
    void updateTextOverlays(const std::vector<std::shared_ptr<OverlayText>>& overlays) override;
    void closeImageEditor() override;
    void closeTextEditor() override;
    void selectTheme(const Theme& theme) override;

    // The framing picker's byte: 0 left, 1 center, 2 right, 3 off (off
    // keeps the framing, speed and zoom); other values are ignored.
    void selectAutoFramingMode(std::uint8_t choice);
    // Nothing: off.
    void selectAutoFramingMode(std::optional<AutoFrameSettings::Framing> framing) override;
    void selectAutoFramingSpeed(AutoFrameSettings::Speed speed) override;
    void setAutoFramingZoom(double zoom) override;

    void toggleCameraGrid() override;
    void toggleWatermark() override;
    // After the application menu switched its check mark and the window's level.
    void toggleAlwaysOnTop() override;
    // -----------------------------------------------------------------------------
    // --- Notices, snapshot and observers ------------------------------------
    enum class ConnectionKind { network, usb, unknown };
    // The snapshot's file name in local time; a name taken already within
    // the same second gets a counter instead of being replaced.
    static constexpr const char* snapshotNamePattern = "Sorven %Y-%m-%d %H-%M-%S";
    // Shown above the connect-phone dialog's title; a missing picture hides the row.
    static constexpr const char* applicationIconImage = ":/uikit/icons/sorven.svg";
    // The current scene's picture goes to the library off the main loop;
    // the flash, the toast and the event follow once it is written.
    void buttonCanvasSnapshotClicked() override;
    // The first refusal asks the system; every later one explains in a dialog.
    void showScreenRecordingPermissionDialog() override;
    void showConnectPhoneDialog() override;
    // `progress` in percent, 0 to 100.
    void exportProgressChanged(double progress) override;
    void clipSourceChanged(const ClipPtr& clip, const std::string& from, const std::string& to) override;
    // The export toast without a percentage, until the progress comes.
    void exportMovedToBackground() override;
    void exportEnded() override;
    void showLoggedInToast(const std::string& name);
    void showLoggedOutToast();
    void showImageBehindHint() override;
    void showTextBehindHint() override;
    void showCameraToast(const Camera& camera, ConnectionKind connection);

    bool isOverlayCameraOpen = false;
    bool isOverlayImageOpen = false;
    bool isOverlayTextOpen = false;
    bool isOverlayScreenShareOpen = false;
    bool isSelectFilterOpen = false;
    bool isMouseOveringCanvas = false;

private:
    std::shared_ptr<MainViewProtocol> view() const { return view_.lock(); }
    std::shared_ptr<Scene> currentScene() const;
    static void appendAsCurrentScene(Timeline& timeline, const std::shared_ptr<Scene>& scene);
    static bool isFullOfScenes(const Timeline& timeline);
    void showNewCurrentScene();
    void tellRouter();
    void save();
    void refreshScenesDrawer();
    void republishScenes();
    void virtualCameraSceneNotice();
    void toast(const std::string& title, const std::string& icon);
    bool isDialogShowing() const { return dialog_ && dialog_->isShowing(); }
    void keepDialog(DialogOptions options);
    // A button that runs `action` on this presenter while it exists.
    DialogButton button(const std::string& title, void (MainPresenter::*action)());
    void projectChanged(const std::shared_ptr<Timeline>& timeline);
    void clipsChanged(const std::shared_ptr<Timeline>& timeline);
    void recordingStatusChanged(RecordingStatus status);
    void recordingDestinationLost(const std::filesystem::path& keptIn);
    void projectSaveFinished(std::error_code error);
    void currentCameraChanged(const std::optional<CurrentCameraInfo>& info);
    void showNotice(const Toast& toast, const std::optional<std::string>& rightImage = std::nullopt);
    void showBehindHint(const char* hint);
    void snapshotFailed();
    void snapshotWritten(const std::shared_ptr<Scene>& scene, std::error_code error);
    void observeProgramPictures(const std::shared_ptr<MainViewProtocol>& view);
    // Layers, look and framing: an optional step of the environment, the
    // steps an opened panel shares, and the tail of each scene edit.
    void toast(const Toast& notice);
    template <class Step, class... Args>
    static void callIfSet(const Step& step, Args&&... args) {
        if (step) step(std::forward<Args>(args)...);
    }
    // False when the panel was open already.
    bool openPanel(bool& flag, bool camera, bool image, bool text);
    void sceneEdited(void (MainInteractorInputProtocol::*track)(const Scene&));
    // Speed and zoom: the scene's settings changed, reported, told and saved.
    void changeAutoFrameSettings(const std::function<void(AutoFrameSettings&)>& change,
                                 void (MainInteractorInputProtocol::*track)(const Scene&));
    template <class Layer>
    void openEditor();
    template <class Layer>
    void closeEditor();
    template <class Layer>
    void commitLayers(const std::vector<std::shared_ptr<Layer>>& overlays);
    void selectLens(NetworkDevice& phone, const DeviceInformation::CaptureDevicePtr& lens);

    Environment environment_;
    // Checked at every public entry point.
    MainThread mainThread_{environment_.main};
    std::weak_ptr<MainViewProtocol> view_;
    std::shared_ptr<MainInteractorInputProtocol> interactor_;
    std::shared_ptr<MainWireFrameProtocol> wireFrame_;
    std::map<UuidBytes, double> dalTimestamps_;
    std::shared_ptr<ShownDialog> dialog_;
    // Saves keep failing while the cause stays (every edit saves): the user
    // is told once, and again only after a save has worked in between.
    bool toldSaveFailure_ = false;
    // The open project's clip list only: replaced with each new project.
    Cancellable clipsSubscription_;
    std::shared_ptr<CancelFlag> systemRequirementsFlag_ = std::make_shared<CancelFlag>();
    // Snapshots are encoded and written here, one at a time, so two within
    // one second find each other's file; drained when the presenter goes.
    std::shared_ptr<DispatchQueue> snapshotQueue_ = std::make_shared<DispatchQueue>("co.sorven.MainPresenter.snapshot");
    // Last, so no subscription outlives what its sinks touch.
    CancellableSet cancellables_;
};

}  // namespace sorven::mainscreen
