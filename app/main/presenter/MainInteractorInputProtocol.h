// What the main presenter asks of the main interactor, its link to the
// world outside the user interface: the camera the current scene is using,
// the cameras available, the screen-recording settings pane and the main
// screen's analytics events (each sends one event).
//
// The presenter holds the interactor strongly. Main loop, except that the
// camera streams deliver where their sources publish.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main/presenter/CurrentCameraInfo.h"
#include "app/main/presenter/MainInteractorOutputProtocol.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/scenes/Scene.h"

namespace sorven::mainscreen {

class MainInteractorInputProtocol {
public:
    virtual ~MainInteractorInputProtocol() = default;

    // Held weakly.
    virtual void setPresenter(std::weak_ptr<MainInteractorOutputProtocol> presenter) = 0;

    // --- Cameras ------------------------------------------------------------
    virtual std::optional<CurrentCameraInfo> currentCameraInfo() const = 0;
    // The current value on subscription, then each real change.
    virtual AnyPublisher<std::optional<CurrentCameraInfo>> currentCameraInfoPublisher() const = 0;
    // Local cameras (never this system's own virtual camera), then one phone
    // camera per link.
    virtual AnyPublisher<std::vector<Camera>> camerasPublisher() const = 0;
    virtual std::vector<Camera> availableLocalCameras() const = 0;
    virtual void updateCurrentCamera(const std::optional<Camera>& camera) = 0;
    virtual void openScreenCapturePreferences() = 0;

    // --- Events -------------------------------------------------------------
    virtual void trackGrid(bool isOn) = 0;
    virtual void trackWatermark(bool isOn) = 0;
    virtual void trackSceneCamera(const Scene& scene) = 0;
    virtual void trackSceneScreen(const Scene& scene) = 0;
    virtual void trackSceneImage(const Scene& scene) = 0;
    virtual void trackSceneText(const Scene& scene) = 0;
    virtual void trackSceneFilter(const Scene& scene) = 0;
    virtual void trackSceneBlur(const Scene& scene) = 0;
    virtual void trackSceneAutoFrame(const Scene& scene) = 0;
    virtual void trackSceneAutoFrameSpeed(const Scene& scene) = 0;
    virtual void trackSceneAutoFrameZoom(const Scene& scene) = 0;
    virtual void trackSceneRename(const Scene& scene, const std::string& oldTitle) = 0;
    virtual void trackDALSceneChange(const Scene& scene) = 0;
    virtual void trackSceneSelect(const Scene& scene) = 0;
    virtual void trackNewScene(const Scene& scene) = 0;
    virtual void trackDuplicateScene(const Scene& scene) = 0;
    virtual void trackDeleteScene(const Scene& scene) = 0;
    virtual void trackDeleteAllScenes(std::int64_t count) = 0;
    virtual void trackSnapshot(const Scene& scene) = 0;
    virtual void trackRecordStart() = 0;
    virtual void trackRecordStop(std::int64_t seconds) = 0;
    virtual void trackDALStream(const std::string& platform, std::int64_t seconds) = 0;
    virtual void trackProjectOpen(const std::string& name, std::int64_t scenes, std::int64_t clips) = 0;
    virtual void trackProjectClipsChange(const std::string& name, std::int64_t scenes, std::int64_t clips) = 0;
};

}  // namespace sorven::mainscreen
