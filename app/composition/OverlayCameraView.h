// The camera drawer over the canvas: one row of camera tiles in three
// sections ("No camera"; the phones, or the set-up tile while none is
// linked; the local cameras), the current scene's camera selected. A tile
// or a lens button picks the scene's camera through the presenter; the
// arrow keys step a phone's lens. The main view makes a new one each time
// the drawer opens and drops it once it has closed.
//
// GUI thread only. Made with make<OverlayCameraView>() (MakeView.h).
#pragma once

#include <functional>
#include <memory>

#include "app/composition/CameraCollectionViewItem.h"
#include "app/composition/CollectionStrip.h"
#include "app/composition/CompositionEnvironment.h"
#include "app/composition/StripDrawerView.h"
#include "app/composition/model/CameraDrawerModel.h"
#include "app/model/shared/OverlayCameraDelegate.h"

namespace sorven::composition {

class OverlayCameraView : public StripDrawerView,
                          private ui::CollectionStripDataSource,
                          public CameraCollectionViewItemDelegate {
    Q_OBJECT
public:
    explicit OverlayCameraView(std::shared_ptr<CompositionEnvironment> environment, QWidget* parent = nullptr);
    ~OverlayCameraView() override;

    void setupView() override;

    void setCameraDelegate(std::weak_ptr<OverlayCameraDelegate> delegate) { cameraDelegate_ = std::move(delegate); }
    void reloadCameras(const std::vector<Camera>& phones, const std::vector<Camera>& locals,
                       const std::optional<Camera>& selected);
    // Exactly one of the two is set: the Up and Down arrows.
    void switchLens(bool previous, bool next);
    // CameraCollectionViewItemDelegate: a lens button of a phone tile.
    void selectCamera(DeviceInformation::CaptureDevicePtr lens, IndexPath path) override;
    void closeDrawer() override;

    CameraCollectionViewItem* cell(IndexPath path) const;
    const CameraDrawerModel& model() const { return model_; }

private:
    int numberOfSections() override { return CameraDrawerModel::sectionCount; }
    int numberOfItems(int section) override { return model_.numberOfItems(section); }
    QSize itemSize(IndexPath path) override { return {model_.itemWidth(path), CameraDrawerModel::tileHeight}; }
    QWidget* item(IndexPath path, QWidget* reusable) override;
    QWidget* footer(int section) override;
    void didSelect(IndexPath path) override;
    // The request on the main loop, while the delegate exists.
    void ask(std::function<void(OverlayCameraDelegate&)> request);

    std::shared_ptr<CompositionEnvironment> environment_;
    std::weak_ptr<OverlayCameraDelegate> cameraDelegate_;
    CameraDrawerModel model_;
};

}  // namespace sorven::composition
