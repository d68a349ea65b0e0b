/*
 * Feeds a strip of camera tiles from a model and turns the user's picks into requests to a
 * delegate. The model is filled first and the strip reloaded after it, because the strip pulls its
 * counts, sizes and tiles back out of the model through this view. A pick travels the other way:
 * the strip reports a place, the model says what it means, and the request is handed on to run on
 * the main loop.
 */
#include "app/composition/OverlayCameraView.h"

#include "app/composition/SectionSeparator.h"
#include "app/model/shared/RunOnMain.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/ViewEffects.h"

namespace sorven::composition {

OverlayCameraView::OverlayCameraView(std::shared_ptr<CompositionEnvironment> environment, QWidget* parent)
    : StripDrawerView(CameraDrawerModel::tileHeight, parent),
      environment_(std::move(environment)),
      model_(environment_ ? environment_->main : nullptr) {}

OverlayCameraView::~OverlayCameraView() = default;

void OverlayCameraView::setupView() {
    StripDrawerView::setupView();
    strip()->setDataSource(this);
    strip()->setSpacing(CameraDrawerModel::spacing);
    strip()->setSectionInset(CameraDrawerModel::inset);
}

void OverlayCameraView::reloadCameras(const std::vector<Camera>& phones, const std::vector<Camera>& locals,
                                      const std::optional<Camera>& selected) {
    // The model comes back with the place to select, if there is one. Selecting it from code does
    // not run `didSelect`, so a reload sends no camera choice back to the delegate.
    const auto target = model_.reload(phones, locals, selected);
    strip()->reloadData();
    if (target) strip()->selectItem(target);
}

CameraCollectionViewItem* OverlayCameraView::cell(IndexPath path) const {
    return qobject_cast<CameraCollectionViewItem*>(strip()->itemAt(path));
}

QWidget* OverlayCameraView::item(IndexPath path, QWidget* reusable) {
    const Camera* camera = model_.camera(path);
    if (!camera) return nullptr;
    auto* tile = qobject_cast<CameraCollectionViewItem*>(reusable);
    // An offered widget of another type fails the cast and a new tile is made. The place is set
    // again below because a reused tile may now stand elsewhere, and its lens buttons report that
    // place.
    if (!tile) tile = make<CameraCollectionViewItem>(environment_);
    tile->configure(*camera);
    tile->setDelegate(this);
    tile->setIndexPath(path);
    return tile;
}

QWidget* OverlayCameraView::footer(int section) {
    auto* separator = new SectionSeparator(CameraDrawerModel::separatorWidth);
    separator->setObjectName("DrawerSectionsSeparator");
    // None after the last section.
    setViewAlpha(separator, CameraDrawerModel::isFooterVisible(section) ? 1.0 : 0.0);
    return separator;
}

void OverlayCameraView::didSelect(IndexPath path) {
    // An item away from the view has no tile, and the camera case below reads the lens from the
    // tile without a further check.
    if (!cell(path)) return;
    const auto choice = model_.choose(path);
    switch (choice.kind) {
        case CameraDrawerModel::Choice::Kind::nothing: return;
        case CameraDrawerModel::Choice::Kind::connectPhone:
            strip()->deselectAll();
            ask([](OverlayCameraDelegate& d) { d.showConnectPhoneDialog(); });
            return;
        case CameraDrawerModel::Choice::Kind::selectCamera:
            ask([camera = choice.camera, lens = cell(path)->selectedCaptureDevice()](OverlayCameraDelegate& d) {
                d.selectCamera(camera, lens);
            });
            return;
    }
}

void OverlayCameraView::selectCamera(DeviceInformation::CaptureDevicePtr lens, IndexPath path) {
    strip()->reloadData();
    strip()->selectItem(path);
    // Done after the reload, which configures the tiles again. Without a tile the lens is not
    // shown, but the request below still goes out.
    if (auto* tile = cell(path)) tile->update(lens);
    const Camera* camera = model_.camera(path);
    if (!camera) return;
    ask([camera = *camera, lens](OverlayCameraDelegate& d) { d.selectCamera(camera, lens); });
}

void OverlayCameraView::switchLens(bool previous, bool next) {
    if (previous == next) return;
    const auto selection = strip()->selection();
    if (!selection) return;
    auto* tile = cell(*selection);
    const Camera* camera = model_.camera(*selection);
    if (!tile || !camera || !tile->selectedCaptureDevice()) return;
    // `next` alone gives the direction, since the two flags differ by now: Up or Down arrives as
    // true/false or false/true. A null result means no lens to step to, and nothing is sent.
    auto lens = CameraDrawerModel::switchLens(*camera, tile->selectedCaptureDevice(), next);
    if (!lens) return;
    tile->update(lens);
    ask([camera = *camera, lens](OverlayCameraDelegate& d) { d.selectCamera(camera, lens); });
}

void OverlayCameraView::closeDrawer() {
    ask([](OverlayCameraDelegate& d) { d.cameraDrawerDidHide(); });
}

void OverlayCameraView::ask(std::function<void(OverlayCameraDelegate&)> request) {
    // An early way out; the weak pointer itself travels with the request, not a locked one.
    if (cameraDelegate_.expired()) return;
    runOnMain(environment_ ? environment_->main : nullptr, cameraDelegate_, std::move(request));
}

}  // namespace sorven::composition
