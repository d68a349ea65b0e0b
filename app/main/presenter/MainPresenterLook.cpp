// The main presenter's look and framing of the current scene (theme,
// background blur, automatic framing) and the three application-wide
// switches (grid, watermark, floating window).
#include "app/main/presenter/MainPresenter.h"
#include "app/main/presenter/SceneCamera.h"
#include "app/model/uikit/Toast.h"
#include "kit/messages/ClientVideoPipelineSettings.h"

namespace sorven::mainscreen {

// With no view the notice is dropped, while the change it reports still stands.
void MainPresenter::toast(const Toast& notice) {
    if (const auto view = this->view())
        view->showToast(notice.title(), std::nullopt, notice.imageName(), std::nullopt, toastDuration);
}

void MainPresenter::selectTheme(const Theme& theme) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto scene = currentScene();
    if (!scene) return;
    // The theme is set before the router, the save and the filmstrip run, so all three work from
    // the new one.
    scene->setTheme(theme);
    tellRouter();
    save();
    callIfSet(environment_.reloadFilmstrip, scene->id());
    sceneEdited(&MainInteractorInputProtocol::trackSceneFilter);
}

void MainPresenter::buttonCanvasBlurClicked() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto scene = currentScene();
    const auto camera = scene ? sceneCamera(*scene) : std::nullopt;
    // Blur is switched on the phone, so a scene whose camera has no network device is left before
    // its flag changes.
    if (!camera || !camera->networkDevice()) return;
    const bool on = !scene->isBlurred();
    scene->setBlurred(on);
    // The message carries the new state itself, not a request to flip it.
    callIfSet(environment_.sendToPhone, SorvenMessage(ClientVideoPipelineSettings(on)), *camera->networkDevice());
    toast(Toast::blur(on));
    // Comes after setBlurred because the blur button is redrawn from the scene's flag; true lets
    // the canvas menu hide after a delay instead of at once.
    updateCanvasControls(true);
    sceneEdited(&MainInteractorInputProtocol::trackSceneBlur);
}

void MainPresenter::selectAutoFramingMode(std::uint8_t choice) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    constexpr std::uint8_t off = 3;
    // Choices 0 to 2 are cast to a framing, 3 becomes nullopt and means off, and anything above is
    // ignored: 1 selects the framing with value 1, 4 does nothing.
    if (choice > off) return;
    selectAutoFramingMode(choice == off ? std::nullopt
                                        : std::optional(static_cast<AutoFrameSettings::Framing>(choice)));
}

// A framing turns automatic framing on; nullopt clears only the flag and leaves the settings
// unwritten. Tracking, router, face recognition requests and save follow in both cases, after the
// scene holds the new state.
void MainPresenter::selectAutoFramingMode(std::optional<AutoFrameSettings::Framing> framing) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto scene = currentScene();
    if (!scene) return;
    const auto view = this->view();
    if (framing) {
        // A copy is edited and written back whole, so the scene's speed and zoom survive a change
        // of framing.
        auto settings = scene->autoFrameSettings();
        settings.framing = *framing;
        scene->setAutoFraming(true);
        scene->setAutoFrameSettings(settings);
        if (view) view->enableAutoFramingAdjustments();
    } else {
        scene->setAutoFraming(false);
        if (view) view->disableAutoFramingAdjustments();
    }
    if (interactor_) interactor_->trackSceneAutoFrame(*scene);
    tellRouter();
    callIfSet(environment_.updateFaceRecognitionRequests);
    save();
    virtualCameraSceneNotice();
}

// Shared path of the speed and zoom setters: `change` edits a copy of the settings, `track` names
// the interactor method that reports it. Automatic framing is not switched on here, and the thread
// check is left to the callers.
void MainPresenter::changeAutoFrameSettings(const std::function<void(AutoFrameSettings&)>& change,
                                            void (MainInteractorInputProtocol::*track)(const Scene&)) {
    const auto scene = currentScene();
    if (!scene) return;
    auto settings = scene->autoFrameSettings();
    change(settings);
    scene->setAutoFrameSettings(settings);
    if (interactor_) ((*interactor_).*track)(*scene);
    tellRouter();
    save();
    virtualCameraSceneNotice();
}

void MainPresenter::selectAutoFramingSpeed(AutoFrameSettings::Speed speed) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    changeAutoFrameSettings([speed](AutoFrameSettings& s) { s.speed = speed; },
                            &MainInteractorInputProtocol::trackSceneAutoFrameSpeed);
}

void MainPresenter::setAutoFramingZoom(double zoom) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    changeAutoFrameSettings([zoom](AutoFrameSettings& s) { s.zoom = zoom; },
                            &MainInteractorInputProtocol::trackSceneAutoFrameZoom);
}

void MainPresenter::toggleCameraGrid() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // The new state is the opposite of the stored setting, not of what the view shows.
    const bool on = !environment_.cameraGridOn();
    callIfSet(environment_.setCameraGridOn, on);
    if (const auto view = this->view()) {
        if (on)
            view->showGrid();
        else
            view->hideGrid();
    }
    toast(Toast::guides(on));
    if (interactor_) interactor_->trackGrid(on);
}

void MainPresenter::toggleWatermark() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Without a getter the watermark counts as on, so a toggle then asks for off.
    const bool on = !(environment_.watermarkOn ? environment_.watermarkOn() : true);
    callIfSet(environment_.setWatermarkOn, on);
    toast(Toast::watermark(on));
    tellRouter();
    if (interactor_) interactor_->trackWatermark(on);
}

void MainPresenter::toggleAlwaysOnTop() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Here a missing getter counts as off, so a toggle then asks for on. Only the setting and the
    // notice are handled; the window is not touched.
    const bool on = !(environment_.alwaysOnTop && environment_.alwaysOnTop());
    callIfSet(environment_.setAlwaysOnTop, on);
    toast(Toast::floatingMode(on));
}

}  // namespace sorven::mainscreen
