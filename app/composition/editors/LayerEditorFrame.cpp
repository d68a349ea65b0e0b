/*
 * Builds the widget skeleton shared by the layer editors, keeps the layer frames in back-to-front
 * order and converts between picture and widget coordinates. buildContent creates the children
 * that setupView connects and resizeEvent places, so it has to run first. The order of frames_ is
 * the stacking order: inserting or moving a frame changes the list and then raises the frames to
 * match. A resize places the buttons by hand and ends in relayout(), where the subclass puts its
 * layers against the new pictureRect().
 */
#include "app/composition/editors/LayerEditorFrame.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/model/uikit/Palette.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/core/Color.h"
#include "kit/platform/reactive/TimedOperators.h"
#include "kit/scenes/Overlay.h"

namespace sorven::editors {

namespace {

constexpr int toolbarInset = 16;
// Twice the 16px border-radius in the style sheet below, which makes the button ends half circles;
// change the two together.
constexpr int buttonHeight = 32;

QPushButton* makeButton(QWidget* parent, const char* name, const QString& title) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFixedHeight(buttonHeight);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        "QPushButton { background: rgba(0,0,0,0.6); color: white; border-radius: 16px; padding: 0 16px; "
        "font-weight: 600; } QPushButton:hover { background: rgba(0,0,0,0.8); }");
    return button;
}

}  // namespace

LayerEditorFrame::LayerEditorFrame(std::shared_ptr<EditorEnvironment> environment, QWidget* parent)
    : CustomView(parent), environment_(std::move(environment)) {}

void LayerEditorFrame::buildContent() {
    containerView_ = make<CustomView>(this);
    containerView_->setObjectName("containerView");

    stackViewButtons_ = make<CustomView>(this);
    stackViewButtons_->setObjectName("stackViewButtons");
    toolbarLayout_ = new QVBoxLayout(stackViewButtons_);
    toolbarLayout_->setContentsMargins(style::toQMargins(style::flush));
    toolbarLayout_->setSpacing(style::layerEditor.toolbarSpacing);
    // The layout holds the toolbar at its size hint, so it grows and shrinks with its controls.
    toolbarLayout_->setSizeConstraint(QLayout::SetFixedSize);

    buttonAddNewLayer_ = makeButton(this, "buttonAddNewLayer", "+ Add");
    buttonDone_ = makeButton(this, "buttonDone", "Done");
    buttonClose_ = makeButton(this, "buttonClose", QString::fromUtf8("\u2715"));
}

void LayerEditorFrame::setupView() {
    CustomView::setupView();
    connect(buttonAddNewLayer_, &QPushButton::clicked, this, [this] { buttonAddLayerClicked(); });
    connect(buttonDone_, &QPushButton::clicked, this, [this] { buttonDoneClicked(); });
    connect(buttonClose_, &QPushButton::clicked, this, [this] { emit closeRequested(); });
}

// Sets the visibility once from canMask, where a missing function counts as no, then follows the
// publisher. There is one maskCapability_ member, so following a second control would take the
// place of the first.
void LayerEditorFrame::followMaskCapability(QWidget* control) {
    control->setVisible(environment_->canMask && environment_->canMask());
    QPointer<QWidget> weak(control);
    auto follow = [weak](const bool& capable) {
        if (weak) weak->setVisible(capable);
    };
    // The capability may be published from another thread, and widgets belong to the GUI thread,
    // hence the hop through the executor when there is one.
    maskCapability_ = environment_->executor
                          ? environment_->maskCapability.receiveOn(*environment_->executor).sink(follow)
                          : environment_->maskCapability.sink(follow);
}

void LayerEditorFrame::addControl(ExpandableView* control) {
    controls_.push_back(control);
    toolbarLayout_->addWidget(control);
    control->setHintSuperview(this);
    stackViewButtons_->adjustSize();
}

ExpandableView::DidExpand LayerEditorFrame::collapseOthers() {
    QPointer<LayerEditorFrame> weak(this);
    return [weak](ExpandableView* expanding) {
        if (weak) weak->collapseControls(expanding);
    };
}

// With the default null `except`, no control is spared.
void LayerEditorFrame::collapseControls(ExpandableView* except) {
    for (auto* control : controls_)
        if (control != except && control->isExpanded()) control->collapse();
}

void LayerEditorFrame::setToolbarVisible(bool visible) {
    stackViewButtons_->setVisible(visible);
    buttonAddNewLayer_->setVisible(visible);
    buttonDone_->setVisible(visible);
    buttonClose_->setVisible(visible);
}

// Also brings back the buttons if a press on a layer had hidden them.
void LayerEditorFrame::backgroundClicked() {
    setToolbarVisible(true);
    collapseControls();
}

CustomView* LayerEditorFrame::insertLayerFrame(std::size_t index) {
    auto* frame = make<CustomView>(containerView_);
    frame->setObjectName("layerFrame");
    frame->setBorderColor(Palette::brand1());
    frame->setBorderWidth(0);
    frame->show();
    // An index past the end is clamped: 5 in a list of two inserts at 2.
    frames_.insert(frames_.begin() + std::ptrdiff_t(std::min(index, frames_.size())), frame);
    // Qt puts a new child on top of its siblings, which is wrong for a frame inserted lower in the
    // list.
    restack();
    return frame;
}

void LayerEditorFrame::removeLayerFrame(std::size_t index) {
    if (index >= frames_.size()) return;
    CustomView* frame = frames_[index];
    frames_.erase(frames_.begin() + std::ptrdiff_t(index));
    frame->hide();
    // Deletion waits for the event loop, so a frame can be removed while an event of its own is
    // still being handled. Its child views go with it.
    frame->deleteLater();
}

// `to` is the place in the list once the frame has been taken out: moving 0 to 2 in A, B, C gives
// B, C, A.
void LayerEditorFrame::moveLayerFrame(std::size_t from, std::size_t to) {
    if (from >= frames_.size() || to >= frames_.size()) return;
    CustomView* frame = frames_[from];
    frames_.erase(frames_.begin() + std::ptrdiff_t(from));
    frames_.insert(frames_.begin() + std::ptrdiff_t(to), frame);
    restack();
}

void LayerEditorFrame::clearLayerFrames() {
    while (!frames_.empty()) removeLayerFrame(frames_.size() - 1);
}

// Raising from first to last leaves the last frame on top.
void LayerEditorFrame::restack() {
    for (auto* frame : frames_) frame->raise();
}

// A negative `selected` matches no frame and so clears the borders.
void LayerEditorFrame::drawSelection(int selected) {
    for (std::size_t i = 0; i < frames_.size(); ++i)
        frames_[i]->setBorderWidth(int(i) == selected ? selectionBorderWidth : 0);
}

QRectF LayerEditorFrame::pictureRect() const {
    const double w = width(), h = height();
    const double aspect = Overlay::streamBounds.width() / Overlay::streamBounds.height();
    if (w <= 0 || h <= 0) return {};
    // A view wider than the picture's shape is bounded by its height, otherwise by its width. At
    // 1600 x 1000 the ratio is 1.6, below 16:9, so the picture is 1600 x 900 and starts at y = 50.
    const QSizeF size = w / h > aspect ? QSizeF(h * aspect, h) : QSizeF(w, w / aspect);
    return {QPointF((w - size.width()) / 2, (h - size.height()) / 2), size};
}

QRect LayerEditorFrame::toWidget(const Rect& pictureFrame) const {
    // Rounded to the nearest point: a computed edge a hair past a whole
    // point must not grow the layer by one.
    const QPointF origin = pictureRect().topLeft();
    const auto x = int(std::lround(origin.x() + pictureFrame.minX()));
    const auto y = int(std::lround(origin.y() + pictureFrame.minY()));
    // A layer narrower than half a point would round to 0 and vanish, so each side is at least 1.
    return QRect(x, y, std::max(1, int(std::lround(pictureFrame.width()))),
                 std::max(1, int(std::lround(pictureFrame.height()))));
}

// Does not undo the rounding of toWidget, so a size read back this way can differ from the model's
// by up to half a point.
Rect LayerEditorFrame::fromWidget(const QRect& widgetFrame) const {
    const QPointF origin = pictureRect().topLeft();
    return Rect::make(widgetFrame.x() - origin.x(), widgetFrame.y() - origin.y(), widgetFrame.width(),
                      widgetFrame.height());
}

void LayerEditorFrame::resizeEvent(QResizeEvent* event) {
    CustomView::resizeEvent(event);
    containerView_->setGeometry(rect());
    stackViewButtons_->adjustSize();
    stackViewButtons_->move(toolbarInset, toolbarInset);
    buttonClose_->adjustSize();
    buttonClose_->move(width() - buttonClose_->width() - toolbarInset, toolbarInset);
    buttonDone_->adjustSize();
    // Done is placed before Add, whose position is taken from it.
    buttonDone_->move(width() - buttonDone_->width() - toolbarInset, height() - buttonHeight - toolbarInset);
    buttonAddNewLayer_->adjustSize();
    buttonAddNewLayer_->move(buttonDone_->x() - buttonAddNewLayer_->width() - 8, buttonDone_->y());
    // The buttons are siblings of containerView_, so raising them keeps them above the layers.
    stackViewButtons_->raise();
    buttonAddNewLayer_->raise();
    buttonDone_->raise();
    buttonClose_->raise();
    relayout();
}

void LayerEditorFrame::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) backgroundClicked();
    // Accepted for other mouse buttons too, so that the press does not travel on to the parent
    // widget.
    event->accept();
}

}  // namespace sorven::editors
