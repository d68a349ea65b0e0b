// The main presenter's toolbar state, its notices (toasts and dialogs), and
// its reactions to the recording, the cameras and the virtual-camera clients.
#include <algorithm>
#include <cmath>

#include "app/main/presenter/MainPresenter.h"
#include "app/main/presenter/SceneCamera.h"
#include "app/model/uikit/L10n.h"
#include "kit/core/Log.h"
#include "kit/media/PictureLoss.h"

namespace sorven::mainscreen {

namespace {

using L10n::blurNeedsPhoneApp;
using L10n::blurUnsupportedDevice;
using L10n::blurUnsupportedLens;

}  // namespace

void MainPresenter::updateCanvasControls(bool delayedHide) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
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

void MainPresenter::showNotice(const Toast& toast, const std::optional<std::string>& rightImage) {
    if (const auto view = this->view())
        view->showToast(toast.title(), std::nullopt, toast.imageName(), rightImage, toastDuration);
}

void MainPresenter::recordingStatusChanged(RecordingStatus status) {
    switch (status) {
        case RecordingStatus::started:
            closeAllPanels();
            showNotice(Toast::recordingStarted());
            if (interactor_) interactor_->trackRecordStart();
            return;
        case RecordingStatus::ended: {
            const auto view = this->view();
            const int seconds = view ? view->recordingDurationSeconds() : 0;
            showNotice(Toast::recordingStopped());
            // A recording that lost more than a few pictures says so after
            // the plain notice, and for longer: it ended, but not all of it
            // is there.
            const auto pictures = environment_.recordedPictures ? environment_.recordedPictures() : RecordedPictures{};
            if (PictureLoss::isDegraded(static_cast<double>(pictures.written), static_cast<double>(pictures.offered))) {
                const auto notice = Toast::recordingLostPictures(pictures.offered - pictures.written, pictures.offered);
                Log::warning(notice.title());
                if (view)
                    view->showToast(notice.title(), std::nullopt, notice.imageName(), std::nullopt, warningDuration);
            }
            if (interactor_) interactor_->trackRecordStop(seconds);
            return;
        }
        case RecordingStatus::failed: {
            showNotice(Toast::recordingFailed());
            // Replaces a kept dialog even while it shows: the failure must be seen.
            DialogOptions options;
            options.title = "Recording failed";
            std::string message = "Something went wrong while recording.";
            // The cause in its own words: a full or read-only disk is
            // something the user can mend.
            const std::string reason =
                environment_.recordingFailureReason ? environment_.recordingFailureReason() : std::string();
            if (!reason.empty()) message += "\n" + reason;
            options.message = message;
            options.buttons = {DialogButton::ok()};
            Log::warning("Recording failed: " + (reason.empty() ? std::string("no reason given") : reason));
            keepDialog(std::move(options));
            return;
        }
    }
}

void MainPresenter::recordingDestinationLost(const std::filesystem::path& keptIn) {
    // Said when it is found, not only at the stop: the user may stop at
    // once, or look for the disk.
    const std::string title = "The recording's folder is no longer there: its disk may have been removed.";
    // Only a folder that would take the movie now is promised.
    const std::string refusals = environment_.recordingKeepRefusals ? environment_.recordingKeepRefusals() : "";
    const std::string why = refusals.empty() ? "" : " (" + refusals + ")";
    const std::string subtitle =
        keptIn.empty() ? "The recording goes on, but no folder on this computer can keep it now" + why +
                             ". Make room in one of them before the stop, or the movie stays on the disk that went "
                             "away."
                       : "The recording goes on; at the stop it is kept in " + keptIn.string() + why + ".";
    Log::warning(title + " " + subtitle);
    if (const auto view = this->view())
        view->showToast(title, subtitle, std::nullopt, std::nullopt, lostFolderDuration);
}

void MainPresenter::projectSaveFinished(std::error_code error) {
    if (!error) {
        toldSaveFailure_ = false;
        return;
    }
    if (toldSaveFailure_) return;
    toldSaveFailure_ = true;
    Log::warning("Project not saved: " + error.message());
    // Not kept: it must not take the place of a dialog that explains more
    // (a failed recording is saved too, and fails for the same reason).
    DialogOptions options;
    options.title = "Project not saved";
    options.message = "Your latest changes could not be saved.\n" + error.message();
    options.buttons = {DialogButton::ok()};
    environment_.dialogs->show(std::move(options));
}

void MainPresenter::currentCameraChanged(const std::optional<CurrentCameraInfo>& info) {
    if (!info) return;
    auto connection = ConnectionKind::unknown;
    if (const auto& phone = info->camera.networkDevice())
        connection = environment_.isConnectedOverUSB(*phone) ? ConnectionKind::usb : ConnectionKind::network;
    showCameraToast(info->camera, connection);
}

void MainPresenter::showCameraToast(const Camera& camera, ConnectionKind connection) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    std::optional<std::string> icon;
    if (connection != ConnectionKind::unknown) icon = connection == ConnectionKind::usb ? "icon_usb" : "icon_wifi";
    if (camera.isClient() && camera.lens())
        showNotice(
            Toast::sorvenCamera(camera.description(), std::string(DeviceInformation::description(*camera.lens()))),
            icon);
    else if (camera.kind() == Camera::Kind::avCamera)
        showNotice(Toast::externalCamera(camera.description()), icon);
}

void MainPresenter::camerasChanged(const std::vector<Camera>&) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto view = this->view();
    if (!view) return;
    // Rebuilt from the linked phones and the local cameras, not from the
    // list handed in, so the drawer matches what selecting would find.
    if (isOverlayCameraOpen && interactor_) {
        const auto scene = currentScene();
        view->reloadCameraDrawer(uniqueCameras(environment_.connectedPhones()), interactor_->availableLocalCameras(),
                                 scene ? sceneCamera(*scene) : std::nullopt);
    }
    // Every tile shows whether its camera is available now.
    if (const auto timeline = environment_.currentTimeline()) {
        republishScenes();
        for (const auto& scene : timeline->scenes()) view->scenesDrawer().reloadScene(scene);
    }
}

void MainPresenter::showScreenRecordingPermissionDialog() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Screens are captured through an X11 display server; no setting or
    // prompt of this machine grants one, so the dialog only says what does.
    if (isDialogShowing() || !interactor_) return;
    DialogOptions options;
    options.title = "Screen sharing needs an X11 session";
    options.message =
        "Sorven adds screens and windows to a scene through the X11 display server, and this session has none "
        "it can reach. To add screen content to your scene, log in to an X11 (Xorg) session.";
    options.buttons = {DialogButton::ok()};
    keepDialog(std::move(options));
}

void MainPresenter::showConnectPhoneDialog() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    DialogOptions options;
    options.image = applicationIconImage;
    options.title = "Sorven for iOS";
    options.message =
        "Please connect Sorven for iOS.\n\nDon\u2019t have the camera app yet? Get Sorven on the App Store.";
    options.buttons = {DialogButton::ok()};
    keepDialog(std::move(options));
}

void MainPresenter::exportProgressChanged(double progress) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto view = this->view();
    // A percentage: anything else is no step of an export.
    if (!view || !std::isfinite(progress)) return;
    const auto percent = static_cast<int>(std::trunc(std::clamp(progress, 0.0, 100.0)));
    view->showProgressToast("Exporting", std::to_string(percent) + "%");
}

void MainPresenter::exportMovedToBackground() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (const auto view = this->view()) view->showProgressToast("Exporting", std::nullopt);
}

void MainPresenter::exportEnded() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (const auto view = this->view()) view->dismissProgressToast();
}

void MainPresenter::clipSourceChanged(const ClipPtr& clip, const std::string& from, const std::string& to) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto view = this->view();
    if (!view) return;
    view->showToast("Changed clip source from \"" + from + "\" to \"" + to + "\"", std::nullopt, std::nullopt,
                    std::nullopt, toastDuration);
    view->scenesDrawer().showSources(clip);
}

void MainPresenter::showLoggedInToast(const std::string& name) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    showNotice(Toast::userLoggedIn(name));
}

void MainPresenter::showLoggedOutToast() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    showNotice(Toast::userLoggedOut());
}

void MainPresenter::showImageBehindHint() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    showBehindHint(L10n::imageBehindHint);
}

void MainPresenter::showTextBehindHint() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    showBehindHint(L10n::textBehindHint);
}

// The clips recorded from the scene show the layer where it will be drawn.
void MainPresenter::showBehindHint(const char* hint) {
    if (const auto scene = currentScene()) callIfSet(environment_.reloadFilmstrip, scene->id());
    if (const auto view = this->view())
        view->showToast(hint, std::nullopt, std::nullopt, std::nullopt, warningDuration);
}

void MainPresenter::dalClientStarted(const UuidBytes& client) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (dalTimestamps_.count(client)) return;
    dalTimestamps_[client] = environment_.now();
    virtualCameraSceneNotice();
}

void MainPresenter::dalClientStopped(const UuidBytes& client, const std::optional<std::string>& processName) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto found = dalTimestamps_.find(client);
    if (found == dalTimestamps_.end()) return;
    const auto seconds = static_cast<std::int64_t>(std::trunc(environment_.now() - found->second));
    dalTimestamps_.erase(found);
    if (interactor_) interactor_->trackDALStream(processName.value_or("unknown"), seconds);
}

}  // namespace sorven::mainscreen
