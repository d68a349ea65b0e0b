/*
 * Carries out what the view, the interactor and the application's publishers ask of the main
 * window, and keeps the project, the screen and the usage tracking in step. viewDidLoad subscribes
 * to the publishers; their callbacks hold the presenter weakly, so a shared pointer must own it by
 * then. The scene methods share one path: fetch the current timeline, change its scenes, bring
 * toolbar and strip up to date, then report to the interactor if there is one. Edits of the scenes
 * are also saved, while a mere selection is not. The panel flags and the dialog on screen are
 * state shared by these methods, which belong on the main loop.
 */
#include "app/main/presenter/MainPresenter.h"

#include <algorithm>

#include "app/main/presenter/SceneCamera.h"
#include "app/model/shared/RunOnMain.h"
#include "kit/core/Log.h"
#include "kit/platform/Check.h"

namespace sorven::mainscreen {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Null and ambient clips are left out: a list of one null, one ambient and two other clips counts
// as 2.
std::int64_t recordedClipCount(const Timeline& timeline) {
    const auto clips = timeline.clips();
    return std::count_if(clips.begin(), clips.end(), [](const ClipPtr& clip) { return clip && !clip->isAmbient(); });
}

// The file name with its extension, without the folders; empty for a project that has no file yet.
std::string projectName(const Timeline& timeline) {
    const auto url = timeline.filePathURL();
    return url ? url->filename().string() : std::string();
}

}  // namespace

MainPresenter::MainPresenter(Environment environment) : environment_(std::move(environment)) {
    // These hooks are called later without a test, so a missing one stops the program here and not
    // in the middle of an action. The observe hooks are optional and tested where they are used.
    SORVEN_CHECK(environment_.currentTimeline && environment_.timelineState && environment_.sceneUpdated &&
                 environment_.saveCurrentTimeline && environment_.isConnectedOverUSB && environment_.connectedPhones &&
                 environment_.cameraGridOn && environment_.hasCapableGPU && environment_.supportsThemeFilters &&
                 environment_.now && environment_.dialogs && environment_.main);
}

MainPresenter::~MainPresenter() {
    // The delayed notice about the system's requirements was posted with this flag, so cancelling
    // it drops a notice still waiting.
    systemRequirementsFlag_->cancel();
    // A snapshot under way posts its result to the main loop: let it finish first.
    snapshotQueue_->sync([] {});
}

// --- Shared steps -----------------------------------------------------------

std::shared_ptr<Scene> MainPresenter::currentScene() const {
    // Asked for anew on each call and not kept, because the project can be replaced at any time.
    // Null without a project.
    const auto timeline = environment_.currentTimeline();
    return timeline ? timeline->currentScene() : nullptr;
}

// Without a project the router is told of a null scene.
void MainPresenter::tellRouter() { environment_.sceneUpdated(currentScene()); }

void MainPresenter::save() { environment_.saveCurrentTimeline(); }

// Does nothing without a view or a project. The drawer learns the current scene before it reloads,
// so change the timeline first and call this afterwards.
void MainPresenter::refreshScenesDrawer() {
    const auto view = this->view();
    const auto timeline = environment_.currentTimeline();
    if (!view || !timeline) return;
    auto& drawer = view->scenesDrawer();
    drawer.setSelectedLiveScene(timeline->currentScene());
    drawer.reloadScenes();
}

// The same list again: whoever follows the scene list (the router's vision
// requests, the screen captures) reads the edited scenes anew.
void MainPresenter::republishScenes() {
    if (const auto timeline = environment_.currentTimeline()) timeline->setScenes(timeline->scenes());
}

void MainPresenter::virtualCameraSceneNotice() {
    // With no virtual camera client on record, a scene change isn't reported.
    if (dalTimestamps_.empty() || !interactor_) return;
    if (const auto scene = currentScene()) interactor_->trackDALSceneChange(*scene);
}

void MainPresenter::toast(const std::string& title, const std::string& icon) {
    if (const auto view = this->view()) view->showToast(title, std::nullopt, icon, std::nullopt, toastDuration);
}

// Replaces the dialog kept before. The methods that ask for a confirmation therefore test
// isDialogShowing first, so that a second request can't push aside a question still open.
void MainPresenter::keepDialog(DialogOptions options) { dialog_ = environment_.dialogs->show(std::move(options)); }

// Binds a button to one of the presenter's own methods. The weak pointer makes a press do nothing
// once the presenter is gone. The role is primary unless the caller changes it, as
// confirmDeleteAllScenes does.
DialogButton MainPresenter::button(const std::string& title, void (MainPresenter::*action)()) {
    std::weak_ptr<MainPresenter> weak = weak_from_this();
    return DialogButton{title,
                        [weak, action] {
                            if (auto self = weak.lock()) ((*self).*action)();
                        },
                        DialogButton::Role::primary()};
}

// --- Loading ----------------------------------------------------------------

void MainPresenter::viewDidLoad() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // The client callbacks below capture this loop by reference, so it must outlive their
    // subscriptions.
    auto& main = *environment_.main;
    std::weak_ptr<MainPresenter> weak = weak_from_this();
    if (const auto view = this->view(); view && environment_.cameraGridOn()) view->showGrid();
    // Goes to the overload that takes a scene, which doesn't skip one that is already current. The
    // first load thus runs the whole selection, toast and tracking included.
    if (const auto scene = currentScene()) selectScene(scene);

    if (environment_.observeVirtualCameraClients) {
        // Clients report on the camera socket's queue; their record is kept on the main loop.
        cancellables_.insert(environment_.observeVirtualCameraClients(
            [weak, &main](const UuidBytes& client) {
                // Posted in every case, even from the main loop, so a start and a stop reported
                // one after the other are also handled in that order.
                runOnMain(
                    &main, weak, [client](MainPresenter& self) { self.dalClientStarted(client); }, MainHop::alwaysPost);
            },
            [weak, &main](const UuidBytes& client, const std::optional<std::string>& processName) {
                runOnMain(
                    &main, weak,
                    [client, processName](MainPresenter& self) { self.dalClientStopped(client, processName); },
                    MainHop::alwaysPost);
            }));
    }

    // Unlike the client reports, these callbacks don't change threads before they touch the
    // presenter, so this hook has to report on the main loop.
    if (environment_.observeSignIn) {
        cancellables_.insert(environment_.observeSignIn(
            [weak](const std::string& name) {
                if (auto self = weak.lock()) self->showLoggedInToast(name);
            },
            [weak] {
                if (auto self = weak.lock()) self->showLoggedOutToast();
            }));
    }

    // The view is looked up once. One attached after loading would get no program pictures from
    // here.
    if (const auto view = this->view()) observeProgramPictures(view);

    // Empty statuses are dropped before duplicates are compared, so a status, then none, then the
    // same status again calls recordingStatusChanged once. Comparing after receiveOn keeps that
    // step on the main loop.
    cancellables_.insert(
        environment_.recordingStatus.compactMap([](const std::optional<RecordingStatus>& s) { return s; })
            .receiveOn(main)
            .removeDuplicates()
            .sink([weak](const RecordingStatus& status) {
                if (auto self = weak.lock()) self->recordingStatusChanged(status);
            }));

    cancellables_.insert(environment_.projectSaveResults.receiveOn(main).sink([weak](const std::error_code& error) {
        if (auto self = weak.lock()) self->projectSaveFinished(error);
    }));

    // A null timeline comes through as well and means that no project is open; projectChanged
    // deals with it.
    cancellables_.insert(
        environment_.currentTimelinePublisher.receiveOn(main).sink([weak](const std::shared_ptr<Timeline>& timeline) {
            if (auto self = weak.lock()) self->projectChanged(timeline);
        }));

    if (interactor_) {
        cancellables_.insert(interactor_->currentCameraInfoPublisher().receiveOn(main).sink(
            [weak](const std::optional<CurrentCameraInfo>& info) {
                if (auto self = weak.lock()) self->currentCameraChanged(info);
            }));
    }
    if (interactor_) {
        cancellables_.insert(
            interactor_->camerasPublisher().receiveOn(main).sink([weak](const std::vector<Camera>& cameras) {
                if (auto self = weak.lock()) self->camerasChanged(cameras);
            }));
    }

    // Asked when the delay has run out: this machine's capability is
    // measured at launch and may not be settled when the view loads.
    main.postAfter(
        systemRequirementsDelay,
        [weak] {
            auto self = weak.lock();
            // A capable machine gets no notice, and neither does a presenter that went away during
            // the delay.
            if (!self || self->environment_.hasCapableGPU()) return;
            if (const auto view = self->view())
                view->showToast(
                    "Your system does not meet the recommended requirements\nfor Sorven. You might experience "
                    "slower performance.",
                    std::nullopt, std::nullopt, std::nullopt, warningDuration);
        },
        systemRequirementsFlag_);
}

void MainPresenter::observeProgramPictures(const std::shared_ptr<MainViewProtocol>& view) {
    // Runs on the composing thread: it reads only its own copies, takes no
    // ownership of the view (its last release must stay on the main loop),
    // and the sink itself stays safe once the view is gone.
    std::weak_ptr<MainPresenter> presenter = weak_from_this();
    std::weak_ptr<MainViewProtocol> shown = view;
    // The sink is fetched from the view once, here, and the closure keeps it, so the composing
    // thread never calls the view itself.
    cancellables_.insert(environment_.programPictures.sink(
        [presenter, shown, sink = view->programPictureSink()](const std::optional<SampleBuffer>& picture) {
            // expired() only looks. A lock() would own the view for a moment, and if the main loop
            // let go just then, the view would be destroyed on the composing thread.
            if (!picture || presenter.expired() || shown.expired()) return;
            sink(*picture);
        }));
}

// --- Projects ---------------------------------------------------------------

void MainPresenter::projectChanged(const std::shared_ptr<Timeline>& timeline) {
    // Panels close even when the project went away, since they showed its scene.
    closeAllPanels();
    // The toolbar's dots and controls showed the last project's scene.
    if (timeline) updateCanvasControls(false);
    refreshScenesDrawer();
    if (!timeline) {
        // Without this, clip changes of the closed project would go on reaching clipsChanged.
        clipsSubscription_.cancel();
        return;
    }
    if (interactor_)
        interactor_->trackProjectOpen(projectName(*timeline), static_cast<std::int64_t>(timeline->scenes().size()),
                                      recordedClipCount(*timeline));
    std::weak_ptr<MainPresenter> weak = weak_from_this();
    // Held weakly, because a strong pointer in the closure would let the subscription keep alive
    // the very project it watches.
    std::weak_ptr<Timeline> project = timeline;
    // The assignment replaces the subscription to the previous project, so the clips of one
    // project at a time are followed.
    clipsSubscription_ = timeline->clipsPublisher().receiveOn(*environment_.main).sink([weak, project](const auto&) {
        auto self = weak.lock();
        // A change already on its way to the main loop when the project goes is dropped here.
        auto timeline = project.lock();
        if (self && timeline) self->clipsChanged(timeline);
    });
}

void MainPresenter::clipsChanged(const std::shared_ptr<Timeline>& timeline) {
    if (const auto view = this->view()) {
        // Decided afresh at each change of the clips, so the timeline comes and goes with the
        // project's state and nothing has to be remembered.
        if (timeline->isAmbient())
            view->hideTimeline();
        else
            view->showTimeline();
    }
    if (interactor_)
        interactor_->trackProjectClipsChange(
            projectName(*timeline), static_cast<std::int64_t>(timeline->scenes().size()), recordedClipCount(*timeline));
}

// --- Selection --------------------------------------------------------------

void MainPresenter::selectScene(const std::shared_ptr<Scene>& scene) {
    // The full path of a selection. It is run even if the scene is already current; the overload
    // by index makes that test before it calls this one.
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto timeline = environment_.currentTimeline();
    if (!timeline || !scene) return;
    // Comes first, because the tracking, the strip and the notice below all read the current scene
    // back from the timeline.
    timeline->setCurrentScene(scene);
    toast("Switched to " + quoted(scene->title()), "Icon-Toast-View");
    // The panels belong to the scene being left. Closing them clears their flags before the
    // toolbar is brought up to date.
    closeAllPanels();
    if (const auto view = this->view()) view->collapseExpandableControls(std::nullopt);
    updateCanvasControls(true);
    // The scene is read back from the timeline, so the report names what really became current and
    // is left out if nothing did.
    if (interactor_)
        if (const auto current = currentScene()) interactor_->trackSceneSelect(*current);
    refreshScenesDrawer();
    virtualCameraSceneNotice();
}

void MainPresenter::selectScene(int index) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto timeline = environment_.currentTimeline();
    if (!timeline) return;
    // This local list keeps the chosen scene alive through the call below, whatever the selection
    // does to the timeline.
    const auto scenes = timeline->scenes();
    // The sign is tested before the cast, which would turn -1 into a huge number. With four
    // scenes, key "0" asks for index 9 and is ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= scenes.size()) return;
    const auto& scene = scenes[static_cast<std::size_t>(index)];
    const auto current = timeline->currentScene();
    // Choosing the scene already shown changes nothing: no toast, and open panels stay open.
    if (current && *current == *scene) return;
    selectScene(scene);
}

void MainPresenter::selectNextScene() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto timeline = environment_.currentTimeline();
    const auto current = currentScene();
    if (!timeline || !current) return;
    const auto scenes = timeline->scenes();
    // The position is searched for by value each time, as the presenter keeps no index that a move
    // or a deletion could make stale.
    const auto found = std::find_if(scenes.begin(), scenes.end(), [&](const auto& s) { return *s == *current; });
    // Doesn't wrap around: on the last of three scenes the call does nothing. The end is tested
    // first, because nothing may be taken after it.
    if (found == scenes.end() || std::next(found) == scenes.end()) return;
    selectScene(*std::next(found));
}

void MainPresenter::selectPreviousScene() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto timeline = environment_.currentTimeline();
    const auto current = currentScene();
    if (!timeline || !current) return;
    const auto scenes = timeline->scenes();
    const auto found = std::find_if(scenes.begin(), scenes.end(), [&](const auto& s) { return *s == *current; });
    // On the first scene there is nothing before it and the selection stays. With scenes A, B, C
    // and B current, A is chosen.
    if (found == scenes.end() || found == scenes.begin()) return;
    selectScene(*std::prev(found));
}

// --- Scene management -------------------------------------------------------

// A new scene is titled after the count, whatever titles exist already, and
// becomes current without the selection's toast.
bool MainPresenter::isFullOfScenes(const Timeline& timeline) {
    // A project saved with more scenes than a project may hold would not
    // open again.
    if (timeline.scenes().size() < Timeline::maximumScenes) return false;
    // Only answers and logs. The callers have to give up by themselves.
    Log::warning("The project holds the most scenes a project may hold; no scene is added", true);
    return true;
}

// Doesn't test the limit, so callers ask isFullOfScenes first.
void MainPresenter::appendAsCurrentScene(Timeline& timeline, const std::shared_ptr<Scene>& scene) {
    auto scenes = timeline.scenes();
    // Counted before the scene is added: the fourth scene becomes "Scene 4". If "Scene 2" of three
    // is then deleted, the next one is "Scene 3" a second time, so titles can't serve to tell
    // scenes apart.
    scene->setTitle("Scene " + std::to_string(scenes.size() + 1));
    scenes.push_back(scene);
    // The list goes in before the selection, so the current scene is already part of the project
    // when it is set.
    timeline.setScenes(std::move(scenes));
    timeline.setCurrentScene(scene);
}

// After a scene was appended: the panels close, the toolbar and the strip
// follow the new current scene (the router follows the project by itself),
// and the project is saved.
void MainPresenter::showNewCurrentScene() {
    // Shows no toast and tracks nothing; addNewScene and duplicateScene each report their own
    // event afterwards.
    closeAllPanels();
    updateCanvasControls(false);
    refreshScenesDrawer();
    save();
}

void MainPresenter::addNewScene() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto timeline = environment_.currentTimeline();
    if (!timeline || isFullOfScenes(*timeline)) return;
    appendAsCurrentScene(*timeline, Scene::make());
    showNewCurrentScene();
    if (interactor_)
        if (const auto current = currentScene()) interactor_->trackNewScene(*current);
}

void MainPresenter::renameScene(const std::shared_ptr<Scene>& scene, const std::string& from, const std::string& to) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto timeline = environment_.currentTimeline();
    if (!timeline || !scene) return;
    scene->setTitle(to);
    auto clips = timeline->clips();
    // Clips keep a title of their own, so those whose selected container belongs to this scene are
    // renamed along with it. Clips without such a container are left alone.
    for (const auto& clip : clips)
        if (clip && clip->selectedClipContainer() && clip->selectedClipContainer()->sceneID == scene->id())
            clip->title = to;
    // The clips were changed through their pointers; setting the list again hands the change to
    // the timeline.
    timeline->setClips(std::move(clips));
    tellRouter();
    save();
    if (interactor_)
        if (const auto current = currentScene()) interactor_->trackSceneRename(*current, from);
}

void MainPresenter::confirmRemoveScene(const std::shared_ptr<Scene>& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto timeline = environment_.currentTimeline();
    if (isDialogShowing() || !timeline || !scene) return;
    DialogOptions options;
    // With a single scene the dialog only explains and offers OK, so it has no way to delete.
    if (timeline->scenes().size() == 1) {
        options.title = "Cannot delete scene";
        options.message = "To delete this scene, please add another scene first.";
        options.buttons = {DialogButton::ok()};
    } else {
        options.title = "Remove scene";
        options.message = "Do you want to remove scene " + quoted(scene->title()) + "? This action cannot be undone";
        std::weak_ptr<MainPresenter> weak = weak_from_this();
        // The closure holds the scene strongly, so it lives until the question is answered, but
        // the presenter weakly. By then the project may have changed, and deleteScene looks the
        // scene up again.
        options.buttons = {DialogButton::cancel(), DialogButton{"Confirm",
                                                                [weak, scene] {
                                                                    if (auto self = weak.lock())
                                                                        self->deleteScene(scene);
                                                                },
                                                                DialogButton::Role::destructivePrimary()}};
    }
    keepDialog(std::move(options));
}

void MainPresenter::deleteScene(const std::shared_ptr<Scene>& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto timeline = environment_.currentTimeline();
    if (!timeline || !scene) return;
    auto scenes = timeline->scenes();
    // A project keeps at least one scene; the last one has nothing to fall back to.
    if (scenes.size() < 2) return;
    const auto found = std::find_if(scenes.begin(), scenes.end(), [&](const auto& s) { return *s == *scene; });
    // The scene may belong to a project that has since been replaced, in which case nothing is
    // deleted.
    if (found == scenes.end()) return;
    const auto current = timeline->currentScene();
    // The selection moves before the scene leaves the list, so the current scene is in the project
    // at each step. Of A, B, C, deleting a current B selects A, and deleting a current A selects
    // B. Deleting a scene that isn't current leaves the selection alone.
    if (current && *current == *scene)
        timeline->setCurrentScene(found == scenes.begin() ? scenes[1] : *std::prev(found));
    // A copy of the pointer, not a reference: the erase below invalidates the iterator, and the
    // toast and the tracking still need the scene.
    const auto deleted = *found;
    scenes.erase(found);
    timeline->setScenes(std::move(scenes));
    refreshScenesDrawer();
    toast(quoted(deleted->title()) + " deleted", "Icon-Toast-Delete");
    updateCanvasControls(false);
    save();
    if (interactor_) interactor_->trackDeleteScene(*deleted);
}

void MainPresenter::duplicateScene(const std::shared_ptr<Scene>& scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto timeline = environment_.currentTimeline();
    if (!timeline || !scene || isFullOfScenes(*timeline)) return;
    auto copy = scene->copy();
    // The copy goes to the end of the list, not next to its original, and the title it brought
    // along is replaced by one made from the count.
    appendAsCurrentScene(*timeline, copy);
    timeline->postFillRecordedClipContainers(*scene, *copy);
    save();
    showNewCurrentScene();
    if (interactor_)
        if (const auto current = currentScene()) interactor_->trackDuplicateScene(*current);
}

void MainPresenter::confirmDeleteAllScenes() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (isDialogShowing()) return;
    DialogOptions options;
    options.title = "Clear scenes";
    options.message = "Do you want to delete all scenes?";
    // Every scene goes for good: the keyboard starts on Cancel.
    auto confirm = button("Confirm", &MainPresenter::deleteAllScenes);
    // button() made it a primary one; the role has to change before the button is moved into the
    // options.
    confirm.role = DialogButton::Role::destructivePrimary();
    options.buttons = {DialogButton::cancel(), std::move(confirm)};
    keepDialog(std::move(options));
}

void MainPresenter::deleteAllScenes() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto timeline = environment_.currentTimeline();
    if (!timeline) return;
    // Counted before the reset, after which the old number of scenes is lost.
    if (interactor_) interactor_->trackDeleteAllScenes(static_cast<std::int64_t>(timeline->scenes().size()));
    timeline->resetToDefaultScenes();
    // Runs the usual selection, which closes the panels and refreshes the toolbar and the strip
    // for the default scenes. A null scene is ignored there.
    selectScene(timeline->currentScene());
}

void MainPresenter::confirmDeleteAllClips() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (isDialogShowing()) return;
    DialogOptions options;
    // During a recording the dialog has no button that deletes; it only asks to finish first.
    if (environment_.timelineState() == TimelineState::recording) {
        options.title = "Recording in progress";
        options.message = "Finish your recording first before deleting the clips";
        options.buttons = {DialogButton::ok()};
    } else {
        options.title = "Clear timeline clips";
        options.message = "Are you sure you want to clear all clips on the timeline? This action cannot be undone.";
        std::weak_ptr<MainPresenter> weak = weak_from_this();
        options.buttons = {DialogButton::cancel(), DialogButton{"Yes",
                                                                [weak] {
                                                                    auto self = weak.lock();
                                                                    if (!self) return;
                                                                    // The clips are deleted through the timeline view
                                                                    // and not on the project directly. The view is
                                                                    // looked up when "Yes" is pressed, so nothing
                                                                    // happens if it has gone by then.
                                                                    if (auto view = self->view())
                                                                        if (auto* timeline = view->timelineView())
                                                                            timeline->deleteAllClips(true);
                                                                },
                                                                DialogButton::Role::destructivePrimary()}};
    }
    keepDialog(std::move(options));
}

// --- Panels -----------------------------------------------------------------

void MainPresenter::closeAllPanels() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // The flags are cleared before the view is looked up, so they are right even without one.
    isSelectFilterOpen = isOverlayCameraOpen = isOverlayImageOpen = isOverlayTextOpen = isOverlayScreenShareOpen =
        false;
    const auto view = this->view();
    if (!view) return;
    // Each panel is told to hide whether it was open or not, which also mends a panel whose flag
    // and view had drifted apart.
    view->hideCameraDrawer();
    view->hideImageEditor();
    view->hideTextEditor();
    view->hideScreenShareDrawer();
    view->hideFilterDrawer();
    view->setAddToSceneHidden(true);
    view->setAddButtonsSelected(false, false, false);
}

void MainPresenter::closePanels(bool camera, bool screenShare, bool image, bool text, bool filter) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto view = this->view();
    // Acts on a panel that is both asked for and open, so asking for camera and image with only
    // the camera open hides just the camera drawer. The flag falls before the view is called, so
    // anything that calls back while hiding already finds the panel closed. Without a view the
    // flag is still cleared.
    const auto close = [&](bool asked, bool& open, void (MainViewProtocol::*hide)()) {
        if (!asked || !open) return;
        open = false;
        if (view) ((*view).*hide)();
    };
    close(camera, isOverlayCameraOpen, &MainViewProtocol::hideCameraDrawer);
    close(screenShare, isOverlayScreenShareOpen, &MainViewProtocol::hideScreenShareDrawer);
    close(image, isOverlayImageOpen, &MainViewProtocol::hideImageEditor);
    close(text, isOverlayTextOpen, &MainViewProtocol::hideTextEditor);
    close(filter, isSelectFilterOpen, &MainViewProtocol::hideFilterDrawer);
}

void MainPresenter::refreshCurrentSceneTile() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Followers of the scene list get the edited scenes first; then one tile is reloaded and not
    // the whole strip. Nothing is saved here.
    republishScenes();
    if (const auto view = this->view()) view->scenesDrawer().reloadScene(currentScene());
}

void MainPresenter::moveScenes(const std::vector<std::shared_ptr<Scene>>& order) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto timeline = environment_.currentTimeline();
    if (!timeline) return;
    // Only a new order of the same scenes: a list made before the project
    // changed under the drag must not drop or bring back a scene.
    const auto ids = [](const std::vector<std::shared_ptr<Scene>>& scenes) {
        std::vector<UuidBytes> made;
        for (const auto& scene : scenes) made.push_back(scene ? scene->id() : UuidBytes{});
        // Sorting takes the order out of the comparison: B, A, C matches A, B, C, while A, B or A,
        // A, B does not.
        std::sort(made.begin(), made.end());
        return made;
    };
    if (ids(order) != ids(timeline->scenes())) return;
    // Only the order changes; the current scene is left as it was.
    timeline->setScenes(order);
    refreshScenesDrawer();
    save();
}

void MainPresenter::screenShareDrawerDidClose() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Cleared before the toolbar is updated, which would otherwise still count the drawer as open.
    isOverlayScreenShareOpen = false;
    updateCanvasControls(false);
    if (const auto view = this->view()) view->hideScreenShareDrawer();
}

void MainPresenter::filterDrawerDidClose() {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // The same order as for the screen share drawer: flag, toolbar, view.
    isSelectFilterOpen = false;
    updateCanvasControls(false);
    if (const auto view = this->view()) view->hideFilterDrawer();
}

void MainPresenter::show(const ToastNotice& toast) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Stays up for the warning's duration and not for that of the presenter's own short toasts.
    if (const auto view = this->view())
        view->showToast(toast.title, std::nullopt, toast.icon, std::nullopt, warningDuration);
}

}  // namespace sorven::mainscreen
