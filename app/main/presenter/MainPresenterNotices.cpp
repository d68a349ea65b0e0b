// The main presenter's toolbar state and its reactions to the recording,
// the cameras and the virtual-camera clients.
#include <cmath>

#include "app/main/presenter/MainPresenter.h"
#include "app/main/presenter/SceneCamera.h"

namespace sorven::mainscreen {

namespace {

constexpr const char* blurNeedsPhoneApp = "Download Sorven for iOS to use Cinematic Blur.";
constexpr const char* blurUnsupportedLens = "Blur is not supported for this iOS lens.";
constexpr const char* blurUnsupportedDevice = "Blur is not supported for this iOS device.";

}  // namespace

void MainPresenter::updateCanvasControls(bool delayedHide) {
    const auto view = this->view();
    if (!view) return;
    switch (environment_.timelineState()) {
        case TimelineState::recording: return;
        case TimelineState::replaying: view->setSnapshotButtonHidden(!isMouseOveringCanvas); return;
        case TimelineState::live: break;
    }
    const auto scene = currentScene();
    if (!scene) return;
    // A camera or a screen is the base layer, which the overlay list does
    // not hold: its button shows the dot as well.
    const auto base = scene->baseLayer();
    view->updateLayerIndicators(sceneCamera(*scene).has_value() || scene->hasOverlayType(OverlayType::camera),
                                (base && base->screenLayer()) || scene->hasOverlayType(OverlayType::screen),
                                scene->hasOverlayType(OverlayType::image), scene->hasOverlayType(OverlayType::text),
                                scene->theme().rawValue() != "Neutral");

    const bool panelOpen = isOverlayCameraOpen || isOverlayImageOpen || isOverlayTextOpen || isOverlayScreenShareOpen;
    if (scene->isEmpty() && !panelOpen) {
        view->setAddToSceneHidden(false);
        view->hideCanvasMenu();
    } else if (isMouseOveringCanvas) {
        if (isSelectFilterOpen || panelOpen)
            view->hideCanvasMenu();
        else
            view->showCanvasMenu();
    } else if (isSelectFilterOpen) {
        view->hideCanvasMenu();
    } else {
        view->setAddToSceneHidden(true);
        if (delayedHide)
            view->scheduleCanvasMenuHide(canvasMenuHideDelay);
        else
            view->hideCanvasMenu();
    }

    const auto camera = sceneCamera(*scene);
    if (camera &&
        (camera->kind() == Camera::Kind::noCamera || camera->kind() == Camera::Kind::firstAvailableNetworkCamera)) {
        view->hideCameraControls();
        return;
    }
    view->showCameraControls();
    view->updateAutoFramingControls(scene->isAutoFraming(), scene->autoFrameSettings());
    if (!camera) {
        view->disableBlurButton(blurNeedsPhoneApp);
        view->disableFilterButton();
        return;
    }
    if (environment_.supportsThemeFilters())
        view->enableFilterButton();
    else
        view->disableFilterButton();
    const auto& phone = camera->networkDevice();
    if (!phone) {
        view->disableBlurButton(blurNeedsPhoneApp);
        return;
    }
    const auto information = phone->deviceInformation();
    const auto selected = information ? information->selectedCaptureDevice() : nullptr;
    if (selected && selected->supportsDepthData()) {
        view->enableBlurButton();
        if (scene->isBlurred())
            view->setBlurButtonOn();
        else
            view->setBlurButtonOff();
        return;
    }
    bool anyDepth = false;
    if (information && information->captureDevices())
        for (const auto& lens : *information->captureDevices())
            anyDepth = anyDepth || (lens && lens->supportsDepthData());
    view->disableBlurButton(anyDepth ? blurUnsupportedLens : blurUnsupportedDevice);
}

void MainPresenter::recordingStatusChanged(RecordingStatus status) {
    switch (status) {
        case RecordingStatus::started:
            closeAllPanels();
            if (const auto view = this->view())
                view->showToast("Recording started", std::nullopt, std::nullopt, std::nullopt, toastDuration);
            if (interactor_) interactor_->trackRecordStart();
            return;
        case RecordingStatus::ended: {
            const auto view = this->view();
            const int seconds = view ? view->recordingDurationSeconds() : 0;
            if (view) view->showToast("Recording ended", std::nullopt, std::nullopt, std::nullopt, toastDuration);
            if (interactor_) interactor_->trackRecordStop(seconds);
            return;
        }
        case RecordingStatus::failed: {
            if (const auto view = this->view())
                view->showToast("Recording failed", std::nullopt, std::nullopt, std::nullopt, toastDuration);
            DialogOptions options;
            options.title = "Recording failed";
            options.message = "Something went wrong while recording.";
            options.buttons = {DialogButton::ok()};
            keepDialog(std::move(options));
            return;
        }
    }
}

void MainPresenter::currentCameraChanged(const std::optional<CurrentCameraInfo>& info) {
    if (!info) return;
    std::optional<bool> overUSB;
    if (const auto& phone = info->camera.networkDevice()) overUSB = environment_.isConnectedOverUSB(*phone);
    showCameraToast(info->camera, overUSB);
}

void MainPresenter::showCameraToast(const Camera& camera, std::optional<bool> overUSB) {
    const auto view = this->view();
    if (!view) return;
    std::optional<std::string> connection;
    if (overUSB) connection = *overUSB ? "icon_usb" : "icon_wifi";
    std::string title;
    if (camera.isClient() && camera.lens())
        title = camera.description() + " / " + std::string(DeviceInformation::description(*camera.lens()));
    else if (camera.kind() == Camera::Kind::avCamera)
        title = camera.description();
    else
        return;
    view->showToast(title, std::nullopt, "Icon-Toast-Camera", connection, toastDuration);
}

void MainPresenter::camerasChanged(const std::vector<Camera>&) {
    const auto view = this->view();
    if (!view) return;
    if (isOverlayCameraOpen && interactor_) {
        const auto scene = currentScene();
        view->reloadCameraDrawer(uniqueCameras(environment_.connectedPhones()), interactor_->availableLocalCameras(),
                                 scene ? sceneCamera(*scene) : std::nullopt);
    }
    if (const auto timeline = environment_.currentTimeline())
        for (const auto& scene : timeline->scenes()) view->scenesDrawer().reloadScene(scene);
}

void MainPresenter::dalClientStarted(const UuidBytes& client) {
    if (dalTimestamps_.count(client)) return;
    dalTimestamps_[client] = environment_.now();
    virtualCameraSceneNotice();
}

void MainPresenter::dalClientStopped(const UuidBytes& client, const std::optional<std::string>& processName) {
    const auto found = dalTimestamps_.find(client);
    if (found == dalTimestamps_.end()) return;
    const auto seconds = static_cast<std::int64_t>(std::trunc(environment_.now() - found->second));
    dalTimestamps_.erase(found);
    if (interactor_) interactor_->trackDALStream(processName.value_or("unknown"), seconds);
}

}  // namespace sorven::mainscreen
