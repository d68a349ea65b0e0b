// The main screen's link to the world outside the user interface. It
// publishes the camera the current scene is using while that camera is
// available (`currentCameraInfo`, changed only when the camera or the
// phone's lens really changes), offers the cameras as a stream and as a
// snapshot, registers the twelve global hot keys that switch scenes, turns
// the phone's scene requests into next and previous (debounced, so a burst
// moves one scene, towards the last request), opens the screen-recording
// settings and sends the main screen's analytics events.
//
// Owned by the presenter; holds the presenter weakly. Hot-key handlers and
// subscriptions hold the interactor weakly, and do nothing once it or the
// presenter is gone. Main loop: the phone's messages and phone lists are
// moved there; the camera mapping runs where the combined camera list is
// delivered.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/presenter/HotKeys.h"
#include "app/main/presenter/MainInteractorInputProtocol.h"
#include "app/main/presenter/Scheduler.h"
#include "app/model/shared/EventSink.h"
#include "app/model/shared/MainThread.h"
#include "app/model/uikit/UrlOpener.h"
#include "kit/link/server/ConnectionGroup.h"
#include "kit/link/server/IdentifiableNetworkMessage.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/reactive/Published.h"
#include "kit/scenes/CaptureDeviceBrowsing.h"

namespace sorven::mainscreen {

class MainInteractor final : public MainInteractorInputProtocol, public std::enable_shared_from_this<MainInteractor> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static constexpr const char* screenCapturePreferencesURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
    static constexpr Duration watchActionDebounce = std::chrono::milliseconds(100);
    // "selectScene0" … "selectScene9", "previousScene", "nextScene".
    static const std::vector<std::string>& sceneShortcutNames();

    struct Environment {
        // Every local camera attached (this system's own virtual camera is
        // left out here), current first.
        AnyPublisher<std::vector<VideoCaptureDevicePtr>> videoInputs;
        std::function<std::vector<VideoCaptureDevicePtr>()> currentVideoInputs;
        // The registered phones, one camera per link.
        AnyPublisher<ConnectionGroup::Cameras> phones;
        // Whether the link with this id is a USB link.
        std::function<bool(std::int64_t link)> isLinkOverUSB;
        // Every message of a registered phone, on the link's thread.
        AnyPublisher<std::optional<IdentifiableNetworkMessage>> receivedMessages;
        // The current project's current scene.
        std::function<std::shared_ptr<Scene>()> currentScene;
        std::function<bool()> watermarkOn;
        HotKeys* hotKeys = nullptr;
        UrlOpener* urlOpener = nullptr;
        EventSink* events = nullptr;
        Scheduler* main = nullptr;
    };

    // Registers the hot keys, then follows the phone's scene requests and
    // the current camera.
    static std::shared_ptr<MainInteractor> make(Environment environment);
    MainInteractor(Passkey, Environment environment);

    void setPresenter(std::weak_ptr<MainInteractorOutputProtocol> presenter) override {
        presenter_ = std::move(presenter);
    }

    std::optional<CurrentCameraInfo> currentCameraInfo() const override { return currentCameraInfo_.get(); }
    AnyPublisher<std::optional<CurrentCameraInfo>> currentCameraInfoPublisher() const override {
        return currentCameraInfo_.publisher();
    }
    AnyPublisher<std::vector<Camera>> camerasPublisher() const override;
    std::vector<Camera> availableLocalCameras() const override;
    void updateCurrentCamera(const std::optional<Camera>& camera) override;
    void openScreenCapturePreferences() override;

    void trackGrid(bool isOn) override;
    void trackWatermark(bool isOn) override;
    void trackSceneCamera(const Scene& scene) override;
    void trackSceneScreen(const Scene& scene) override;
    void trackSceneImage(const Scene& scene) override;
    void trackSceneText(const Scene& scene) override;
    void trackSceneFilter(const Scene& scene) override;
    void trackSceneBlur(const Scene& scene) override;
    void trackSceneAutoFrame(const Scene& scene) override;
    void trackSceneAutoFrameSpeed(const Scene& scene) override;
    void trackSceneAutoFrameZoom(const Scene& scene) override;
    void trackSceneRename(const Scene& scene, const std::string& oldTitle) override;
    void trackDALSceneChange(const Scene& scene) override;
    void trackSceneSelect(const Scene& scene) override;
    void trackNewScene(const Scene& scene) override;
    void trackDuplicateScene(const Scene& scene) override;
    void trackDeleteScene(const Scene& scene) override;
    void trackDeleteAllScenes(std::int64_t count) override;
    void trackSnapshot(const Scene& scene) override;
    void trackRecordStart() override;
    void trackRecordStop(std::int64_t seconds) override;
    void trackDALStream(const std::string& platform, std::int64_t seconds) override;
    void trackProjectOpen(const std::string& name, std::int64_t scenes, std::int64_t clips) override;
    void trackProjectClipsChange(const std::string& name, std::int64_t scenes, std::int64_t clips) override;

    // The properties describing a whole scene ("scene_select", "delete_scene",
    // "dal_scene_change").
    AnalyticsProperties sceneProperties(const Scene& scene) const;

private:
    void registerSceneShortcuts();
    void observeWatchActions();
    void observeCurrentCamera();
    using CameraLists = std::tuple<std::vector<VideoCaptureDevicePtr>, ConnectionGroup::Cameras>;
    AnyPublisher<CameraLists> cameraLists() const;
    std::optional<Camera> cameraOfCurrentScene(const CameraLists& lists) const;
    void send(const std::string& event, std::optional<AnalyticsProperties> properties);
    void trackSwitch(const std::string& event, bool isOn);
    void trackSceneLayer(const Scene& scene, const std::string& key, OverlayType type);
    void trackSceneTitle(const Scene& scene, const std::string& key, const std::string& event);
    void trackScene(const Scene& scene, const std::string& event);

    Environment environment_;
    // Checked at every public entry point.
    MainThread mainThread_{environment_.main};
    std::weak_ptr<MainInteractorOutputProtocol> presenter_;
    std::optional<DeviceInformation::CaptureDeviceType> currentCameraLens_;
    Published<std::optional<CurrentCameraInfo>> currentCameraInfo_{std::nullopt};
    // Last, so no subscription outlives what its sinks touch.
    CancellableSet cancellables_;
};

}  // namespace sorven::mainscreen
