// The main presenter's canvas panels and the current scene's layers: the
// camera drawer, the screen-share drawer, the image and text editors and
// the filter drawer, and what the user picks in them.
#include <type_traits>
#include <utility>

#include "app/main/presenter/MainPresenter.h"
#include "app/main/presenter/SceneCamera.h"
#include "app/model/shared/RunOnMain.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"

namespace sorven::mainscreen {

namespace {

// The phone's information with `selected` as its selected lens: a new
// object, because link queues read the one the phone holds now.
std::shared_ptr<DeviceInformation> withSelectedLens(const std::shared_ptr<DeviceInformation>& information,
                                                    DeviceInformation::CaptureDevicePtr selected) {
    // With no record yet, the new one carries the lens alone: battery, thermal state and lens list
    // stay unset.
    if (!information)
        return DeviceInformation::make(std::nullopt, std::nullopt, std::nullopt, std::move(selected), std::nullopt);
    return DeviceInformation::make(information->batteryLevel(), information->batteryState(),
                                   information->thermalState(), std::move(selected), information->captureDevices());
}

}  // namespace

// --- Panels -----------------------------------------------------------------

bool MainPresenter::openPanel(bool& flag, bool camera, bool image, bool text) {
    // The arguments say which panel to open, and closePanels takes which to close, hence the
    // negations: for the camera (true, false, false) it gets (false, true, true, true, true). This
    // runs before the flag is tested, so a second press still closes the others while its own
    // panel stays.
    closePanels(!camera, true, !image, !text, true);
    if (flag) return false;
    flag = true;
    // The flag is set whether or not the view is still there; only the view steps depend on it.
    if (const auto view = this->view()) {
        view->setAddButtonsSelected(camera, image, text);
        view->hideCanvasMenu();
        view->setAddToSceneHidden(true);
    }
    return true;
}

void MainPresenter::buttonCanvasCameraClicked() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // A second press leaves the drawer, and the capture it started, as they are.
    if (!openPanel(isOverlayCameraOpen, true, false, false)) return;
    // The sessions start before the drawer is shown and are paired with stopUnusedCaptureSessions
    // in cameraDrawerDidHide.
    callIfSet(environment_.startLocalCameraSessions);
    const auto view = this->view();
    if (!view || !interactor_) return;
    const auto scene = currentScene();
    view->showCameraDrawer(uniqueCameras(environment_.connectedPhones()), interactor_->availableLocalCameras(),
                           scene ? sceneCamera(*scene) : std::nullopt);
}

namespace {

// The image and the text editor differ only in their layer kind, flag,
// views, the router's step and the event.
template <class Layer>
struct Editor;

// Member pointers let openEditor, closeEditor and commitLayers be written once and still reach the
// right flag, view call and event at compile time. A further layer kind needs its own
// specialization with all six members.
template <>
struct Editor<OverlayImage> {
    static constexpr OverlayType type = OverlayType::image;
    static constexpr bool MainPresenter::*flag = &MainPresenter::isOverlayImageOpen;
    static constexpr auto show = &MainViewProtocol::showImageEditor;
    static constexpr auto hide = &MainViewProtocol::hideImageEditor;
    static constexpr auto routerHides = &MainPresenter::Environment::hideImageOverlay;
    static constexpr auto track = &MainInteractorInputProtocol::trackSceneImage;
};

template <>
struct Editor<OverlayText> {
    static constexpr OverlayType type = OverlayType::text;
    static constexpr bool MainPresenter::*flag = &MainPresenter::isOverlayTextOpen;
    static constexpr auto show = &MainViewProtocol::showTextEditor;
    static constexpr auto hide = &MainViewProtocol::hideTextEditor;
    static constexpr auto routerHides = &MainPresenter::Environment::hideTextOverlay;
    static constexpr auto track = &MainInteractorInputProtocol::trackSceneText;
};

}  // namespace

// Opens the panel first, which closes the others and sets the flag, then hands the view the
// scene's layers of this kind with a callback that makes the router step back.
template <class Layer>
void MainPresenter::openEditor() {
    constexpr bool image = std::is_same_v<Layer, OverlayImage>;
    if (!openPanel(this->*Editor<Layer>::flag, false, image, !image)) return;
    const auto view = this->view();
    const auto scene = currentScene();
    if (!view || !scene) return;
    // While the editor draws the scene's layers of its kind, the router does not.
    ((*view).*Editor<Layer>::show)(scene->template overlaysOf<Layer>(), [weak = weak_from_this(), scene] {
        // The callback keeps the scene the editor was opened on, so a scene change before it runs
        // does not redirect it. The presenter is held weakly, so a callback kept by the view does
        // not keep it alive.
        if (auto self = weak.lock()) callIfSet(self->environment_.*Editor<Layer>::routerHides, scene);
    });
}

// Ends an editing session without changing or saving the scene, so closing an editor this way
// leaves its layers as they were. commitLayers also ends here, after it has stored the new ones.
template <class Layer>
void MainPresenter::closeEditor() {
    this->*Editor<Layer>::flag = false;
    // The router was told to leave these layers to the editor, so it is given the scene again when
    // the editor goes.
    tellRouter();
    updateCanvasControls(false);
    if (const auto view = this->view()) {
        view->setAddButtonsSelected(false, false, false);
        ((*view).*Editor<Layer>::hide)();
    }
}

// Replaces the scene's layers of one kind and keeps the rest. The new ones go to the end: with
// image A, text T and image B in the scene, an editor list of B and C gives T, B, C. An empty list
// removes that kind altogether.
template <class Layer>
void MainPresenter::commitLayers(const std::vector<std::shared_ptr<Layer>>& overlays) {
    constexpr bool image = std::is_same_v<Layer, OverlayImage>;
    const auto timeline = environment_.currentTimeline();
    const auto scene = currentScene();
    if (!timeline || !scene) return;
    // Must come before the replacement below: the scene still holds its old images here, and
    // afterwards nothing in it would show which ones were dropped.
    if constexpr (image) timeline->deleteUnusedOverlayImages(overlays);
    scene->removeAllOverlays(Editor<Layer>::type);
    auto layers = scene->overlays();
    layers.insert(layers.end(), overlays.begin(), overlays.end());
    scene->setOverlays(std::move(layers));
    refreshCurrentSceneTile();
    save();
    callIfSet(environment_.reloadFilmstrip, scene->id());
    // This is also where the router learns of the new layers, so they must be in the scene by now.
    closeEditor<Layer>();
    // closeEditor has just updated the controls without a delay; this second call lets the canvas
    // menu linger after a commit.
    updateCanvasControls(true);
    if constexpr (image) callIfSet(environment_.updatePersonSegmentationRequests);
    sceneEdited(Editor<Layer>::track);
}

void MainPresenter::buttonCanvasImageClicked() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    openEditor<OverlayImage>();
}

void MainPresenter::buttonCanvasTextClicked() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    openEditor<OverlayText>();
}

void MainPresenter::closeImageEditor() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    closeEditor<OverlayImage>();
}

void MainPresenter::closeTextEditor() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    closeEditor<OverlayText>();
}

void MainPresenter::updateImageOverlays(const std::vector<std::shared_ptr<OverlayImage>>& overlays) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    commitLayers(overlays);
}

void MainPresenter::updateTextOverlays(const std::vector<std::shared_ptr<OverlayText>>& overlays) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    commitLayers(overlays);
}

void MainPresenter::buttonCanvasScreenClicked() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // A second press does nothing at all here, unlike openPanel, which closes the other panels
    // first.
    if (isOverlayScreenShareOpen || !interactor_) return;
    // Without a display to capture the drawer could only open empty.
    if (environment_.screenCapture && !environment_.screenCapture->preflight()) {
        showScreenRecordingPermissionDialog();
        return;
    }
    // Set only once capture is permitted: after a refusal the flag stays false, so the next press
    // checks again.
    isOverlayScreenShareOpen = true;
    if (const auto view = this->view()) {
        view->hideCanvasMenu();
        view->setAddToSceneHidden(true);
        view->showScreenShareDrawer();
    }
}

void MainPresenter::buttonCanvasFilterClicked() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (isSelectFilterOpen) return;
    isSelectFilterOpen = true;
    updateCanvasControls(false);
    const auto view = this->view();
    const auto scene = currentScene();
    if (view && scene) view->showFilterDrawer(Theme::themesInDrawer(), scene->theme());
}

void MainPresenter::mouseEnteredCanvas() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    isMouseOveringCanvas = true;
    updateCanvasControls(false);
}

void MainPresenter::mouseExitedCanvas() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    isMouseOveringCanvas = false;
    updateCanvasControls(false);
}

void MainPresenter::mouseDownCanvas() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (const auto view = this->view()) view->collapseExpandableControls(std::nullopt);
}

void MainPresenter::cameraDrawerDidHide() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    isOverlayCameraOpen = false;
    updateCanvasControls(true);
    if (const auto view = this->view()) {
        view->setAddButtonsSelected(false, false, false);
        view->hideCameraDrawer();
    }
    // Runs after the choice has reached the scene, so a camera picked in the drawer counts as used
    // and keeps its session.
    callIfSet(environment_.stopUnusedCaptureSessions);
}

// --- Layers -----------------------------------------------------------------

void MainPresenter::sceneEdited(void (MainInteractorInputProtocol::*track)(const Scene&)) {
    // The event needs a current scene, but the virtual-camera notice below is given without one
    // too.
    if (interactor_)
        if (const auto scene = currentScene()) ((*interactor_).*track)(*scene);
    virtualCameraSceneNotice();
}

// Any thread: the choice may come from a device's own queue, and goes to
// the main loop from here.
void MainPresenter::selectCamera(const std::optional<Camera>& camera, DeviceInformation::CaptureDevicePtr lens) {
    if (!environment_.main->isCurrent()) {
        // The camera and lens are copied into the task because the caller's reference may be gone
        // when it runs. The second call finds itself on the main loop and goes past this branch.
        runOnMain(
            environment_.main, weak_from_this(),
            [camera, lens](MainPresenter& self) { self.selectCamera(camera, lens); }, MainHop::alwaysPost);
        return;
    }
    // Looked up only on the main loop, so a choice that was posted applies to the scene current
    // when it arrives, not when it was made.
    const auto scene = currentScene();
    if (!scene) return;
    if (!camera || camera->kind() == Camera::Kind::noCamera) {
        scene->setBaseLayer(std::nullopt);
    } else {
        // An existing camera layer is kept and only its camera swapped, so whatever else the layer
        // holds survives the change. A screen, an empty base or a null camera layer gets a new
        // one. `held` points into `layer`, which must stay in scope while it is used.
        const auto layer = scene->baseLayer();
        const auto* held = layer ? layer->cameraLayer() : nullptr;
        if (held && *held) {
            (*held)->setCamera(camera);
        } else {
            auto cameraLayer = std::make_shared<OverlayCamera>();
            cameraLayer->setCamera(camera);
            scene->setBaseLayer(Scene::Layer::camera(std::move(cameraLayer)));
        }
        // A local camera has no network device, so a lens given with one is ignored; a phone
        // without a chosen lens keeps its current one.
        if (const auto& phone = camera->networkDevice(); phone && lens) selectLens(*phone, lens);
    }
    tellRouter();
    refreshCurrentSceneTile();
    save();
    if (interactor_)
        if (const auto current = currentScene()) {
            interactor_->trackSceneCamera(*current);
            interactor_->updateCurrentCamera(camera);
        }
    virtualCameraSceneNotice();
}

void MainPresenter::selectLens(NetworkDevice& phone, const DeviceInformation::CaptureDevicePtr& lens) {
    // Only the lens is filled in; the unset fields carry no battery, thermal or lens-list values
    // to the phone.
    callIfSet(environment_.sendToPhone,
              SorvenMessage(DeviceInformation::make(std::nullopt, std::nullopt, std::nullopt, lens, std::nullopt)),
              phone);
    // The phone's own record keeps its lens object of that kind; a kind it
    // does not list leaves it with none.
    phone.modifyDeviceInformation([&lens](std::shared_ptr<DeviceInformation> information) {
        // Lenses are matched by type, not by pointer, since the one passed in may be a different
        // object from the phone's own. The first match wins: for types A, B, B, a lens of type B
        // selects the second entry.
        DeviceInformation::CaptureDevicePtr listed;
        if (information && information->captureDevices())
            for (const auto& device : *information->captureDevices())
                if (device && device->type() == lens->type()) {
                    listed = device;
                    break;
                }
        return withSelectedLens(information, std::move(listed));
    });
}

void MainPresenter::selectScreenSource(const ScreenCaptureSessionInputType& source) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Every panel but the screen-share drawer closes, so the user can go on to try another source
    // there.
    closePanels(true, false, true, true, true);
    if (const auto view = this->view()) view->setAddToSceneHidden(true);
    const auto scene = currentScene();
    if (!scene) return;
    // Each choice builds a new screen layer, even over an existing one; nothing is carried over as
    // it is for cameras.
    if (source.isNone())
        scene->setBaseLayer(std::nullopt);
    else
        scene->setBaseLayer(Scene::Layer::screen(std::make_shared<OverlayScreen>(source)));
    tellRouter();
    refreshCurrentSceneTile();
    save();
    updateCanvasControls(true);
    sceneEdited(&MainInteractorInputProtocol::trackSceneScreen);
}

}  // namespace sorven::mainscreen
