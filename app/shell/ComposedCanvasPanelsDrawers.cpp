// The composition screen's part of the main view: the scenes strip below
// the canvas and the camera and filter drawers over it, each fed by the
// composition environment and wired to the presenter.
#include "app/composition/OverlayCameraView.h"
#include "app/composition/ScenesDrawerView.h"
#include "app/composition/SelectFilterView.h"
#include "app/shell/ComposedCanvasPanels.h"
#include "app/uikit/MakeView.h"

namespace sorven::shell {

using mainscreen::CanvasPanel;

// Without a composition environment no strip is made and strip_ stays as it was. Otherwise strip_
// keeps the widget, and the strip methods below work through it; a call made before this one has
// no strip to reach and is lost.
QWidget* ComposedCanvasPanels::makeScenesStrip(QWidget* parent) {
    if (!composition_) return nullptr;
    strip_ = make<composition::ScenesDrawerView>(composition_, parent);
    return strip_;
}

// A presenter that does not implement ScenesDrawerDelegate casts to null, and the strip is then
// given that null. Call this after makeScenesStrip(), since the delegate is not remembered for a
// strip made later.
void ComposedCanvasPanels::connectScenesStrip(const std::shared_ptr<mainscreen::MainPresenterProtocol>& presenter) {
    if (strip_) strip_->setDelegate(std::dynamic_pointer_cast<ScenesDrawerDelegate>(presenter));
}

QWidget* ComposedCanvasPanels::scenesStripKeys() const { return strip_ ? strip_->collectionView() : nullptr; }

void ComposedCanvasPanels::setSelectedLiveScene(const std::shared_ptr<Scene>& scene) {
    if (strip_) strip_->setSelectedLiveScene(scene);
}

void ComposedCanvasPanels::reloadScenes() {
    if (strip_) strip_->reloadScenes();
}

void ComposedCanvasPanels::reloadScene(const std::shared_ptr<Scene>& scene) {
    if (strip_) strip_->reloadScene(scene);
}

void ComposedCanvasPanels::showSources(const ClipPtr& clip) {
    if (strip_) strip_->showSources(clip);
}

// Returns null without a composition environment and for a panel that is neither of the two
// drawers. The drawers are made without a parent argument, so the caller has to place them in a
// widget tree.
QWidget* ComposedCanvasPanels::makeCompositionPanel(
    CanvasPanel panel, const std::shared_ptr<mainscreen::MainPresenterProtocol>& presenter) {
    if (!composition_) return nullptr;
    if (panel == CanvasPanel::cameraDrawer) {
        auto* drawer = make<composition::OverlayCameraView>(composition_);
        drawer->setCameraDelegate(std::dynamic_pointer_cast<OverlayCameraDelegate>(presenter));
        return drawer;
    }
    if (panel == CanvasPanel::filterDrawer) {
        // This drawer takes just the environment's `main` part, where the camera drawer takes the
        // whole environment.
        auto* drawer = make<composition::SelectFilterView>(composition_->main);
        drawer->setFilterDelegate(std::dynamic_pointer_cast<SelectFilterDelegate>(presenter));
        return drawer;
    }
    return nullptr;
}

// The drawer comes back as the plain QWidget that makeCompositionPanel() returned, so its real
// type is recovered here; null or another kind of widget is ignored.
void ComposedCanvasPanels::reloadCameraDrawer(QWidget* drawer, const std::vector<Camera>& phones,
                                              const std::vector<Camera>& locals,
                                              const std::optional<Camera>& selected) {
    if (auto* cameras = qobject_cast<composition::OverlayCameraView*>(drawer))
        cameras->reloadCameras(phones, locals, selected);
}

// As with the cameras, a widget of another type is passed over silently.
void ComposedCanvasPanels::fillFilterDrawer(QWidget* drawer, const std::vector<Theme>& themes, const Theme& selected) {
    if (auto* filters = qobject_cast<composition::SelectFilterView*>(drawer)) filters->setup(themes, selected);
}

}  // namespace sorven::shell
