/*
 * Wires outside sources to the presenter and to the published current camera. make() builds the
 * object and then starts three flows: hot keys and the phone's scene requests end in select calls
 * on the presenter, while the local and phone camera lists are matched against the current scene's
 * camera and end in updateCurrentCamera(). That method drops repeats, so subscribers hear only of
 * differences. Until a presenter is set, hot keys and scene requests do nothing, but the camera is
 * already followed.
 */
#include "app/main/presenter/MainInteractor.h"

#include "app/main/presenter/SceneCamera.h"
#include "kit/core/Constants.h"
#include "kit/platform/Check.h"
#include "kit/platform/reactive/CombineLatest.h"

namespace sorven::mainscreen {

namespace {

// This system's own virtual camera never counts as a local camera.
std::vector<Camera> localCameras(const std::vector<VideoCaptureDevicePtr>& devices) {
    // Null devices are dropped too, and the order of the input is kept.
    const std::string& own = Constants::conditionalConstants().DALuniqueID;
    std::vector<Camera> cameras;
    for (const auto& device : devices)
        if (device && device->uniqueID() != own) cameras.push_back(Camera::avCamera(device));
    return cameras;
}

}  // namespace

// The positions matter: 0 to 9 hold the numbered scenes, 10 is previous and 11 is next.
// registerSceneShortcuts() picks the names by these indices, so a new name belongs at the end.
const std::vector<std::string>& MainInteractor::sceneShortcutNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        for (int n = 0; n <= 9; ++n) made.push_back("selectScene" + std::to_string(n));
        made.push_back("previousScene");
        made.push_back("nextScene");
        return made;
    }();
    return names;
}

// The wiring is done here and not in the constructor because weak_from_this() gives an empty
// pointer until a shared_ptr owns the object; handlers made earlier would never reach it.
std::shared_ptr<MainInteractor> MainInteractor::make(Environment environment) {
    auto interactor = std::make_shared<MainInteractor>(Passkey{}, std::move(environment));
    interactor->registerSceneShortcuts();
    interactor->observeWatchActions();
    interactor->observeCurrentCamera();
    return interactor;
}

MainInteractor::MainInteractor(Passkey, Environment environment) : environment_(std::move(environment)) {
    // These are used later without a test, so a missing one stops here at construction and not at
    // the first key press or event.
    SORVEN_CHECK(environment_.hotKeys && environment_.urlOpener && environment_.events && environment_.main);
    SORVEN_CHECK(environment_.currentVideoInputs && environment_.isLinkOverUSB && environment_.currentScene &&
                 environment_.watermarkOn);
}

// Only the phone list is moved to the main loop; the video inputs arrive wherever their source
// publishes. A subscriber that needs the main loop must therefore move the combined list itself,
// as observeCurrentCamera() does.
AnyPublisher<MainInteractor::CameraLists> MainInteractor::cameraLists() const {
    return combineLatest(environment_.videoInputs, environment_.phones.receiveOn(*environment_.main));
}

AnyPublisher<std::vector<Camera>> MainInteractor::camerasPublisher() const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // The mapping captures nothing, so a subscriber may keep the stream after the interactor is
    // gone. A phone with two links appears twice.
    return cameraLists().map([](const CameraLists& lists) {
        auto cameras = localCameras(std::get<0>(lists));
        for (const auto& [link, phone] : std::get<1>(lists)) cameras.push_back(phone);
        return cameras;
    });
}

std::vector<Camera> MainInteractor::availableLocalCameras() const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    return localCameras(environment_.currentVideoInputs());
}

void MainInteractor::registerSceneShortcuts() {
    const auto& names = sceneShortcutNames();
    std::weak_ptr<MainInteractor> weak = weak_from_this();
    for (int index = 0; index <= 9; ++index) {
        // The index serves both as position in the names and as argument: 3 registers
        // "selectScene3" and calls selectScene(3).
        environment_.hotKeys->onKeyDown(names[static_cast<std::size_t>(index)], [weak, index] {
            if (auto self = weak.lock())
                if (auto presenter = self->presenter_.lock()) presenter->selectScene(index);
        });
    }
    environment_.hotKeys->onKeyDown(names[10], [weak] {
        if (auto self = weak.lock())
            if (auto presenter = self->presenter_.lock()) presenter->selectPreviousScene();
    });
    environment_.hotKeys->onKeyDown(names[11], [weak] {
        if (auto self = weak.lock())
            if (auto presenter = self->presenter_.lock()) presenter->selectNextScene();
    });
}

void MainInteractor::observeWatchActions() {
    auto& main = *environment_.main;
    std::weak_ptr<MainInteractor> weak = weak_from_this();
    // Picked out on the link's thread: the phone's video messages, many a
    // second, never wait for the main loop.
    cancellables_.insert(environment_.receivedMessages
                             .compactMap([](const std::optional<IdentifiableNetworkMessage>& received) {
                                 // Stays empty for no value, for one without a message and for any
                                 // other kind of message; compactMap drops those, so only watch
                                 // actions go on to the main loop.
                                 std::optional<WatchAction> action;
                                 if (received && received->message)
                                     if (const auto* watch = std::get_if<WatchAction>(&*received->message))
                                         action = *watch;
                                 return action;
                             })
                             .receiveOn(main)
                             .debounce(watchActionDebounce, main)
                             .sink([weak](const WatchAction& action) {
                                 // Runs once the requests have been quiet for 100 ms. Next at 0
                                 // ms, next at 60 ms and previous at 120 ms give a single step
                                 // back at about 220 ms.
                                 auto self = weak.lock();
                                 if (!self) return;
                                 auto presenter = self->presenter_.lock();
                                 if (!presenter) return;
                                 if (action.actionType == WatchAction::ActionType::changeNextScene)
                                     presenter->selectNextScene();
                                 else
                                     presenter->selectPreviousScene();
                             }));
}

void MainInteractor::observeCurrentCamera() {
    // The mapping reads the current scene, which the main loop owns: the
    // combined list is taken there.
    std::weak_ptr<MainInteractor> weak = weak_from_this();
    cancellables_.insert(cameraLists().receiveOn(*environment_.main).sink([weak](const CameraLists& lists) {
        if (auto self = weak.lock()) self->updateCurrentCamera(self->cameraOfCurrentScene(lists));
    }));
}

// A phone linked over USB and over the network is listed once per link:
// the camera of its USB link is taken, else the first that matches.
std::optional<Camera> MainInteractor::cameraOfCurrentScene(const CameraLists& lists) const {
    // With no current scene, or a scene without a camera, the result is empty and the published
    // camera is cleared. The scene is read anew for each list, but a change of scene alone doesn't
    // run this.
    const auto scene = environment_.currentScene();
    const auto wanted = scene ? sceneCamera(*scene) : std::nullopt;
    if (!wanted) return std::nullopt;
    for (const auto& camera : localCameras(std::get<0>(lists)))
        if (camera == *wanted) return camera;
    // The first match is only remembered, because a USB link may come later in the list. With the
    // phone on network link 5 and then USB link 8, link 5 is kept as `first` and link 8 is
    // returned; without link 8 the loop ends and link 5 is the answer.
    std::optional<Camera> first;
    for (const auto& [link, phone] : std::get<1>(lists)) {
        if (!(phone == *wanted)) continue;
        if (environment_.isLinkOverUSB(link)) return phone;
        if (!first) first = phone;
    }
    return first;
}

void MainInteractor::updateCurrentCamera(const std::optional<Camera>& camera) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (!camera) {
        // Already cleared, so subscribers are not told of "no camera" a second time.
        if (!currentCameraInfo_.get() && !currentCameraLens_) return;
        currentCameraLens_ = std::nullopt;
        currentCameraInfo_.set(std::nullopt);
        return;
    }
    const auto current = currentCameraInfo_.get();
    const auto lens = camera->lens();
    // The lens is compared beside the camera, so a phone that switches lens is published again
    // even when the two cameras compare equal.
    if (current && current->camera == *camera && lens == currentCameraLens_) return;
    // Stored before publishing, so a subscriber that calls back into this method with the same
    // camera finds the new lens and stops at the comparison above.
    currentCameraLens_ = lens;
    currentCameraInfo_.set(CurrentCameraInfo{*camera});
}

void MainInteractor::openScreenCapturePreferences() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    environment_.urlOpener->open(screenCapturePreferencesURL);
}

}  // namespace sorven::mainscreen
