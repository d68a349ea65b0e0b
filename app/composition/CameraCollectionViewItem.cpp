/*
 * Builds a camera tile's widgets once and refills them for whichever camera it is given.
 * buildContent() makes the children that setupView(), configure() and the resize handling rely on,
 * so it has to run first. configure() drops the last camera's subscriptions, swaps in a new
 * preview and subscribes that preview's sink to the environment's video outputs, filtered by id.
 * Pictures therefore reach the preview without passing through the tile, while the connection icon
 * is updated on the main executor. Lens clicks travel back through a forwarder to lensClicked(),
 * which hands them to the delegate.
 */
#include "app/composition/CameraCollectionViewItem.h"

#include <QGridLayout>
#include <QLabel>

#include "app/canvas/CanvasIcons.h"
#include "app/canvas/LensButton.h"
#include "app/canvas/preview/SampleBufferDisplayView.h"
#include "app/composition/SceneImagePixmap.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/AccessibleButton.h"
#include "app/uikit/KitIcons.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/ViewEffects.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven::composition {

namespace {

using LensType = DeviceInformation::CaptureDeviceType;

// The position here is also the index into lensButtons_ and decides the grid cell (row i / 2,
// column i % 2): wide, at index 2, sits in row 1, column 0. A fifth entry would need a larger
// lensButtons_.
constexpr std::array<LensType, 4> lensOrder{LensType::selfie, LensType::ultraWide, LensType::wide, LensType::telephoto};
constexpr int inset = 4;
constexpr int previewWidth = 124;
constexpr int cameraTitleHeight = 18;
constexpr int connectionIconSize = 14;

// One instance serves all the lens buttons. The QPointer turns null when the tile is destroyed, so
// a click that arrives later is dropped.
class LensForwarder final : public LensButtonDelegate {
public:
    explicit LensForwarder(CameraCollectionViewItem* cell) : cell_(cell) {}
    void lensClicked(LensButton* button) override {
        if (cell_) cell_->lensClicked(button);
    }

private:
    QPointer<CameraCollectionViewItem> cell_;
};

// Short enough for the tile's two columns of lens buttons.
QString lensTitle(LensType type) {
    switch (type) {
        case LensType::selfie: return QStringLiteral("Selfie");
        case LensType::ultraWide: return QStringLiteral("Ultra");
        case LensType::wide: return QStringLiteral("Wide");
        case LensType::telephoto: return QStringLiteral("Tele");
        case LensType::none: break;
    }
    return {};
}

}  // namespace

CameraCollectionViewItem::CameraCollectionViewItem(std::shared_ptr<CompositionEnvironment> environment, QWidget* parent)
    : CustomView(parent), environment_(std::move(environment)) {
    presentAsButton(this);
}

CameraCollectionViewItem::~CameraCollectionViewItem() { cancellables_.cancelAll(); }

void CameraCollectionViewItem::buildContent() {
    lensForwarder_ = std::make_shared<LensForwarder>(this);
    viewPreview_ = make<CustomView>(this);
    viewPreview_->setObjectName("viewPreview");
    viewPreview_->setBackgroundColor(Color(0, 0, 0, 1));
    viewPreview_->setCornerRadius(style::cameraItem.previewCornerRadius);
    viewPreview_->setBorderWidth(2);
    replacePreview();

    imageViewSetup_ = new QLabel(viewPreview_);
    imageViewSetup_->setObjectName(placeholderImage);
    imageViewSetup_->setScaledContents(true);
    imageViewSetup_->setPixmap(sceneImagePixmap(SceneImages::named("Overlay-Install-Sorven-for-iOS")));
    imageViewSetup_->hide();

    imageViewConnection_ = new QLabel(viewPreview_);
    imageViewConnection_->setObjectName("imageViewConnection");
    imageViewConnection_->setFixedSize(connectionIconSize, connectionIconSize);
    imageViewConnection_->hide();

    labelTitle_ = new QLabel(this);
    labelTitle_->setObjectName("labelTitle");
    labelTitle_->setAlignment(Qt::AlignCenter);
    labelTitle_->setStyleSheet(QStringLiteral("color: %1;").arg(toQColor(Palette::foreground1()).name()));

    stackViewLens_ = new QWidget(this);
    stackViewLens_->setObjectName("stackViewLens");
    auto* grid = new QGridLayout(stackViewLens_);
    grid->setContentsMargins(style::toQMargins(style::flush));
    grid->setSpacing(style::cameraItem.lensSpacing);
    for (std::size_t i = 0; i < lensOrder.size(); ++i) {
        auto* button = make<LensButton>(stackViewLens_);
        button->setTitle(lensTitle(lensOrder[i]));
        button->setIcon(canvasIcon("Icon-Lens"));
        button->setDelegate(lensForwarder_);
        lensButtons_[i] = button;
        grid->addWidget(button, static_cast<int>(i / 2), static_cast<int>(i % 2));
    }
}

void CameraCollectionViewItem::setupView() {
    CustomView::setupView();
    setItemSelected(false);
}

// The old preview goes with deleteLater(), so it outlives the event being handled. The member
// points at the new one right away, so a sink for the new camera has to be taken after this call.
void CameraCollectionViewItem::replacePreview() {
    if (sampleBufferDisplayView_) sampleBufferDisplayView_->deleteLater();
    sampleBufferDisplayView_ = new SampleBufferDisplayView(viewPreview_);
    sampleBufferDisplayView_->setObjectName("sampleBufferDisplayView");
    sampleBufferDisplayView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Leaves two pixels free on each side for the border of viewPreview_, which is 2 wide;
    // placeContent() repeats the same margin.
    sampleBufferDisplayView_->setGeometry(viewPreview_->rect().adjusted(2, 2, -2, -2));
    // Kept at the bottom so that the set-up picture and the connection icon stay above it. A child
    // added to a visible parent remains hidden until it is shown, hence the show().
    sampleBufferDisplayView_->lower();
    sampleBufferDisplayView_->show();
}

void CameraCollectionViewItem::resizeEvent(QResizeEvent* event) {
    CustomView::resizeEvent(event);
    placeContent();
}

void CameraCollectionViewItem::placeContent() {
    // At a tile height of 100 the preview gets 100 - 8 - 18 = 74 and spans 4 to 78, which is just
    // where the title begins (100 - 4 - 18).
    const int previewHeight = height() - 2 * inset - cameraTitleHeight;
    viewPreview_->setGeometry(inset, inset, previewWidth, previewHeight);
    sampleBufferDisplayView_->setGeometry(viewPreview_->rect().adjusted(2, 2, -2, -2));
    imageViewSetup_->setGeometry(viewPreview_->rect().adjusted(2, 2, -2, -2));
    imageViewConnection_->move(previewWidth - connectionIconSize - 4, 4);
    labelTitle_->setGeometry(inset, height() - inset - cameraTitleHeight, previewWidth, cameraTitleHeight);
    // Runs once the label has its geometry, because the elision measures against the label's
    // width.
    showTitle();
    // The lens column starts at 4 + 124 + 4 = 132; a tile 200 wide leaves it 200 - 132 - 4 = 64.
    // The lower bound of 0 keeps a tile narrower than 136 from producing a negative width.
    const int lensX = inset + previewWidth + inset;
    stackViewLens_->setGeometry(lensX, inset, std::max(0, width() - lensX - inset), height() - 2 * inset);
}

void CameraCollectionViewItem::showTitle() {
    // A long name keeps its beginning; the whole name stays its accessible one.
    labelTitle_->setText(labelTitle_->fontMetrics().elidedText(title_, Qt::ElideRight, labelTitle_->width()));
    labelTitle_->setAccessibleName(title_);
}

LensButton* CameraCollectionViewItem::lensButton(LensType type) const {
    for (std::size_t i = 0; i < lensOrder.size(); ++i)
        if (lensOrder[i] == type) return lensButtons_[i];
    return nullptr;
}

void CameraCollectionViewItem::configure(const Camera& camera) {
    camera_ = camera;
    title_ = QString::fromStdString(camera.description());
    showTitle();
    setAccessibleName(QStringLiteral("Camera ") + QString::fromStdString(camera.description()));
    // Only a network camera has a phone behind it; for the other kinds both pointers are null and
    // the lens column is hidden below.
    const auto& phone = camera.kind() == Camera::Kind::networkCamera ? camera.networkDevice() : nullptr;
    const auto information = phone ? phone->deviceInformation() : nullptr;
    update(information ? information->selectedCaptureDevice() : nullptr);
    imageViewSetup_->hide();

    if (information && information->captureDevices()) {
        // Buttons are matched to the reported lenses by type, skipping null entries; several
        // lenses of one type still give one button.
        for (std::size_t i = 0; i < lensOrder.size(); ++i) {
            bool reported = false;
            for (const auto& lens : *information->captureDevices())
                reported = reported || (lens && lens->type() == lensOrder[i]);
            lensButtons_[i]->setVisible(reported);
        }
        stackViewLens_->show();
    } else {
        stackViewLens_->hide();
    }

    cancellables_.cancelAll();
    // A new preview: the picture of the camera shown before must not stay.
    replacePreview();
    auto sink = sampleBufferDisplayView_->sink();
    if (environment_ && camera.kind() == Camera::Kind::avCamera) {
        const std::string uniqueID = camera.localDeviceID().value_or(std::string());
        // The stream can carry other devices' pictures, so each is compared by id. The lambda
        // captures the sink and a copy of the id, not the tile, since it may run off the GUI
        // thread and after the preview is gone.
        cancellables_.insert(environment_->rawVideoOutputs.sink(
            [sink, uniqueID](const std::optional<AVServerRouter::RawVideoOutput>& o) {
                if (o && o->uniqueID == uniqueID) sink(o->sampleBuffer);
            }));
    } else if (environment_ && phone) {
        const std::string deviceID = phone->deviceID();
        cancellables_.insert(environment_->networkVideoOutputs.sink(
            [sink, deviceID](const std::optional<AVServerRouter::NetworkVideoOutput>& o) {
                if (o && o->deviceID == deviceID) sink(o->sampleBuffer);
            }));
        if (environment_->main) {
            QPointer<CameraCollectionViewItem> weak(this);
            // Delivered on the main executor because the handler changes widgets. The list it
            // receives is ignored: the icon is worked out anew for the camera the tile holds at
            // that moment.
            cancellables_.insert(environment_->connectedCameras.receiveOn(*environment_->main)
                                     .sink([weak](const ConnectionGroup::Cameras&) {
                                         if (weak && weak->camera_) weak->updateConnectionIcon(*weak->camera_);
                                     }));
        }
    } else if (camera.kind() == Camera::Kind::setupCamera) {
        imageViewSetup_->show();
        imageViewSetup_->raise();
    }
    updateConnectionIcon(camera);
}

// A null pointer returns early with the marks as they were, whereas a lens whose type is none
// matches no button and so clears them.
void CameraCollectionViewItem::update(const DeviceInformation::CaptureDevicePtr& lens) {
    if (!lens) return;
    selectedCaptureDevice_ = lens;
    for (std::size_t i = 0; i < lensOrder.size(); ++i) {
        lensButtons_[i]->setSelected(lens->type() == lensOrder[i]);
        lensButtons_[i]->updateSelectionAppearance();
    }
}

void CameraCollectionViewItem::updateConnectionIcon(const Camera& camera) {
    const auto& phone = camera.kind() == Camera::Kind::networkCamera ? camera.networkDevice() : nullptr;
    if (!phone) {
        connectionIconName_.clear();
        imageViewConnection_->hide();
        return;
    }
    // isConnectedOverUSB is an optional callback; without it the phone is shown as connected over
    // Wi-Fi.
    const bool usb = environment_ && environment_->isConnectedOverUSB && environment_->isConnectedOverUSB(*phone);
    connectionIconName_ = usb ? QStringLiteral("icon_usb") : QStringLiteral("icon_wifi");
    imageViewConnection_->setPixmap(kitIcon(connectionIconName_).pixmap(connectionIconSize, connectionIconSize));
    imageViewConnection_->show();
    imageViewConnection_->raise();
}

// Finds the lens type by the button's index and builds a new CaptureDevice for it. Until update()
// runs, selectedCaptureDevice_ already names the clicked lens while the buttons still mark the
// previous one. Nothing is reported unless both the index path and the delegate are set.
void CameraCollectionViewItem::lensClicked(LensButton* button) {
    for (std::size_t i = 0; i < lensOrder.size(); ++i)
        if (lensButtons_[i] == button)
            selectedCaptureDevice_ =
                std::make_shared<const DeviceInformation::CaptureDevice>(lensOrder[i], false, false);
    // The drawer marks the lens once it has taken it.
    if (indexPath_ && selectedCaptureDevice_ && delegate_) delegate_->selectCamera(selectedCaptureDevice_, *indexPath_);
}

// The unselected tile keeps its border but fully transparent, so only the colour changes, not the
// width. Title and icon dim to 0.75, the lens buttons to 0.5.
void CameraCollectionViewItem::setItemSelected(bool selected) {
    isSelected_ = selected;
    setViewAlpha(labelTitle_, selected ? 1.0 : unselectedAlpha);
    setViewAlpha(imageViewConnection_, selected ? 1.0 : unselectedAlpha);
    viewPreview_->setBorderColor(selected ? Palette::brand2() : Color(0, 0, 0, 0));
    viewPreview_->applyStyle();
    for (LensButton* button : lensButtons_) setViewAlpha(button, selected ? 1.0 : unselectedLensAlpha);
}

}  // namespace sorven::composition
