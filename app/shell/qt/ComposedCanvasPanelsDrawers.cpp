// The main view's scene-composition views: the scenes strip below the
// canvas and the camera and filter drawers over it, each fed by the
// composition environment and wired to the presenter.
#include "app/composition/OverlayCameraView.h"
#include "app/composition/ScenesDrawerView.h"
#include "app/composition/SelectFilterView.h"
#include "app/main/view/MainView.h"
#include "app/uikit/CustomView.h"
#include "app/uikit/MakeView.h"

namespace sorven::mainscreen {

// Without a composition environment a plain view fills the strip's place and scenesDrawerView_ is
// not set. The scene functions below test that pointer, so they then do nothing.
QWidget* MainView::makeScenesDrawer() {
    if (!environment_.composition) return make<CustomView>(this);
    scenesDrawerView_ = make<composition::ScenesDrawerView>(environment_.composition, this);
    return scenesDrawerView_;
}

// Has an effect only after makeScenesDrawer has made the real drawer. A presenter that is not a
// ScenesDrawerDelegate sets a null delegate.
void MainView::connectScenesDrawer() {
    if (scenesDrawerView_) scenesDrawerView_->setDelegate(std::dynamic_pointer_cast<ScenesDrawerDelegate>(presenter_));
}

// Null while the placeholder is in use, so callers have to check.
QWidget* MainView::scenesStrip() const { return scenesDrawerView_ ? scenesDrawerView_->collectionView() : nullptr; }

void MainView::setSelectedLiveScene(const std::shared_ptr<Scene>& scene) {
    if (scenesDrawerView_) scenesDrawerView_->setSelectedLiveScene(scene);
}

void MainView::reloadScenes() {
    if (scenesDrawerView_) scenesDrawerView_->reloadScenes();
}

void MainView::reloadScene(const std::shared_ptr<Scene>& scene) {
    if (scenesDrawerView_) scenesDrawerView_->reloadScene(scene);
}

void MainView::showSources(const ClipPtr& clip) {
    if (scenesDrawerView_) scenesDrawerView_->showSources(clip);
}

// Null without the composition environment and for panels other than these two. The delegates are
// set right here, with no later connecting step as the scenes drawer has, so presenter_ must
// already be set.
QWidget* MainView::makeCompositionPanel(CanvasPanel panel) {
    if (!environment_.composition) return nullptr;
    if (panel == CanvasPanel::cameraDrawer) {
        auto* drawer = make<composition::OverlayCameraView>(environment_.composition);
        drawer->setCameraDelegate(std::dynamic_pointer_cast<OverlayCameraDelegate>(presenter_));
        return drawer;
    }
    if (panel == CanvasPanel::filterDrawer) {
        // This drawer gets just the environment's main member, where the camera drawer takes the
        // whole environment.
        auto* drawer = make<composition::SelectFilterView>(environment_.composition->main);
        drawer->setFilterDelegate(std::dynamic_pointer_cast<SelectFilterDelegate>(presenter_));
        return drawer;
    }
    return nullptr;
}

// With no camera drawer in place the lists are dropped, not kept for one made later.
void MainView::reloadCameraDrawer(const std::vector<Camera>& phones, const std::vector<Camera>& locals,
                                  const std::optional<Camera>& selected) {
    if (auto* drawer = qobject_cast<composition::OverlayCameraView*>(viewOverlayCamera_.data()))
        drawer->reloadCameras(phones, locals, selected);
}

// As with the cameras, themes that arrive before the drawer exists are lost.
void MainView::fillFilterDrawer(const std::vector<Theme>& themes, const Theme& selected) {
    if (auto* drawer = qobject_cast<composition::SelectFilterView*>(viewSelectFilter_.data()))
        drawer->setup(themes, selected);
}

}  // namespace sorven::mainscreen
