// One tile of the camera drawer: a camera's live picture (only that
// camera's: a local device's raw pictures by unique id, a phone's decoded
// ones by device id), its name, a phone's connection kind (USB or Wi-Fi)
// and one lens button per lens the phone reports, the current one marked.
// The set-up tile shows a placeholder picture instead. A lens click only
// reports the lens and the tile's place to the drawer, which marks it once
// it has taken it. Selection brightens the tile and rings its preview.
//
// GUI thread only; the pictures go to the preview's mailbox from the
// router's threads. Made with make<CameraCollectionViewItem>() (MakeView.h).
#pragma once

#include <QPointer>
#include <array>
#include <memory>
#include <optional>

#include "app/composition/CollectionStrip.h"
#include "app/composition/CompositionEnvironment.h"
#include "app/uikit/CustomView.h"
#include "kit/messages/DeviceInformation.h"
#include "kit/platform/Cancellable.h"
#include "kit/scenes/Camera.h"

class QLabel;

namespace sorven {
class LensButton;
class LensButtonDelegate;
class SampleBufferDisplayView;
}  // namespace sorven

namespace sorven::composition {

class CameraCollectionViewItemDelegate {
public:
    virtual ~CameraCollectionViewItemDelegate() = default;
    virtual void selectCamera(DeviceInformation::CaptureDevicePtr lens, IndexPath path) = 0;
};

class CameraCollectionViewItem : public CustomView, public ui::CollectionStripItem {
    Q_OBJECT
public:
    using LensType = DeviceInformation::CaptureDeviceType;
    static constexpr double unselectedAlpha = 0.75;
    static constexpr double unselectedLensAlpha = 0.5;
    static constexpr const char* placeholderImage = "Placeholder-PROD";

    CameraCollectionViewItem(std::shared_ptr<CompositionEnvironment> environment, QWidget* parent = nullptr);
    ~CameraCollectionViewItem() override;

    void buildContent();
    void setupView() override;

    void configure(const Camera& camera);
    // Marks the lens (none changes nothing).
    void update(const DeviceInformation::CaptureDevicePtr& lens);
    void updateConnectionIcon(const Camera& camera);
    void lensClicked(LensButton* button);
    void setItemSelected(bool selected) override;
    bool isSelected() const { return isSelected_; }

    void setDelegate(CameraCollectionViewItemDelegate* delegate) { delegate_ = delegate; }
    void setIndexPath(std::optional<IndexPath> path) { indexPath_ = path; }
    const DeviceInformation::CaptureDevicePtr& selectedCaptureDevice() const { return selectedCaptureDevice_; }
    const std::optional<Camera>& camera() const { return camera_; }

    // In the order selfie, ultra wide, wide, telephoto.
    LensButton* lensButton(LensType type) const;
    QWidget* stackViewLens() const { return stackViewLens_; }
    QLabel* labelTitle() const { return labelTitle_; }
    QLabel* imageViewConnection() const { return imageViewConnection_; }
    QLabel* imageViewSetup() const { return imageViewSetup_; }
    CustomView* viewPreview() const { return viewPreview_; }
    SampleBufferDisplayView* sampleBufferDisplayView() const { return sampleBufferDisplayView_; }
    // The connection icon's name now: "icon_usb", "icon_wifi" or empty.
    const QString& connectionIconName() const { return connectionIconName_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeContent();
    void showTitle();
    void replacePreview();

    std::shared_ptr<CompositionEnvironment> environment_;
    std::shared_ptr<LensButtonDelegate> lensForwarder_;
    CameraCollectionViewItemDelegate* delegate_ = nullptr;
    std::optional<IndexPath> indexPath_;
    std::optional<Camera> camera_;
    DeviceInformation::CaptureDevicePtr selectedCaptureDevice_;
    bool isSelected_ = false;
    QString connectionIconName_;
    // The camera's whole name; the label shows as much as fits.
    QString title_;
    CancellableSet cancellables_;

    CustomView* viewPreview_ = nullptr;
    SampleBufferDisplayView* sampleBufferDisplayView_ = nullptr;
    QLabel* imageViewSetup_ = nullptr;
    QLabel* labelTitle_ = nullptr;
    QWidget* stackViewLens_ = nullptr;
    // Selfie, ultra wide, wide, telephoto.
    std::array<LensButton*, 4> lensButtons_{};
    QLabel* imageViewConnection_ = nullptr;
};

}  // namespace sorven::composition
