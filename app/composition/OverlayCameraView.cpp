#include "app/composition/OverlayCameraView.h"

#include <QListView>

#include "app/composition/DrawerForwarder.h"
#include "app/composition/SectionSeparator.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/ViewEffects.h"

namespace sorven::composition {

OverlayCameraView::OverlayCameraView(std::shared_ptr<CompositionEnvironment> environment, QWidget* parent)
    : DrawerView(parent), environment_(std::move(environment)) {}

OverlayCameraView::~OverlayCameraView() = default;

void OverlayCameraView::buildContent() {
    DrawerView::buildContent();
    strip_ = make<ui::CollectionStrip>(this);
    strip_->setObjectName("collectionView");
}

void OverlayCameraView::setupView() {
    DrawerView::setupView();
    setCollectionHeight(CameraDrawerModel::tileHeight);
    QPointer<OverlayCameraView> weak(this);
    drawerForwarder_ = std::make_shared<DrawerForwarder>([weak] {
        if (weak) weak->closeDrawer();
    });
    setDelegate(drawerForwarder_);
    // The strip stands in for the drawer's own collection.
    collectionView()->hide();
    collectionView()->setFocusProxy(strip_);
    strip_->setDataSource(this);
    strip_->setSpacing(CameraDrawerModel::spacing);
    strip_->setSectionInset(CameraDrawerModel::inset);
}

void OverlayCameraView::resizeEvent(QResizeEvent* event) {
    DrawerView::resizeEvent(event);
    strip_->setGeometry(collectionView()->geometry());
}

void OverlayCameraView::reloadCameras(const std::vector<Camera>& phones, const std::vector<Camera>& locals,
                                      const std::optional<Camera>& selected) {
    const auto target = model_.reload(phones, locals, selected);
    strip_->reloadData();
    if (target) strip_->selectItem(target);
}

CameraCollectionViewItem* OverlayCameraView::cell(IndexPath path) const {
    return qobject_cast<CameraCollectionViewItem*>(strip_->itemAt(path));
}

QWidget* OverlayCameraView::item(IndexPath path, QWidget* reusable) {
    const Camera* camera = model_.camera(path);
    if (!camera) return nullptr;
    auto* tile = qobject_cast<CameraCollectionViewItem*>(reusable);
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
    if (!cell(path)) return;
    const auto choice = model_.choose(path);
    auto delegate = cameraDelegate_.lock();
    switch (choice.kind) {
        case CameraDrawerModel::Choice::Kind::nothing: return;
        case CameraDrawerModel::Choice::Kind::connectPhone:
            strip_->deselectAll();
            if (delegate) delegate->showConnectPhoneDialog();
            return;
        case CameraDrawerModel::Choice::Kind::selectCamera:
            if (delegate) delegate->selectCamera(choice.camera, cell(path)->selectedCaptureDevice());
            return;
    }
}

void OverlayCameraView::selectCamera(DeviceInformation::CaptureDevicePtr lens, IndexPath path) {
    strip_->reloadData();
    strip_->selectItem(path);
    if (auto* tile = cell(path)) tile->update(lens);
    const Camera* camera = model_.camera(path);
    if (!camera) return;
    if (auto delegate = cameraDelegate_.lock()) delegate->selectCamera(*camera, std::move(lens));
}

void OverlayCameraView::switchLens(bool previous, bool next) {
    if (previous == next) return;
    const auto selection = strip_->selection();
    if (!selection) return;
    auto* tile = cell(*selection);
    const Camera* camera = model_.camera(*selection);
    if (!tile || !camera || !tile->selectedCaptureDevice()) return;
    auto lens = CameraDrawerModel::switchLens(*camera, tile->selectedCaptureDevice(), next);
    if (!lens) return;
    tile->update(lens);
    if (auto delegate = cameraDelegate_.lock()) delegate->selectCamera(*camera, std::move(lens));
}

void OverlayCameraView::closeDrawer() {
    if (auto delegate = cameraDelegate_.lock()) delegate->cameraDrawerDidHide();
}

}  // namespace sorven::composition
