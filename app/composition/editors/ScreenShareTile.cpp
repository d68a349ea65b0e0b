/*
 * Builds a fixed-size tile with a framed live preview above a title line, and rebinds it to a new
 * source on each `configure`. Selection and the presence of frames both feed one style sheet on
 * the frame, so each change to either is followed by updateSelectionBorder.
 */
#include "app/composition/editors/ScreenShareTile.h"

#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/canvas/preview/SampleBufferDisplayView.h"
#include "app/model/uikit/Palette.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/core/Color.h"

namespace sorven::editors {

namespace {
constexpr int titleHeight = 18;
constexpr int borderWidth = 2;
constexpr int cornerRadius = 4;
}  // namespace

ScreenShareTile::ScreenShareTile(QWidget* parent) : QWidget(parent) {
    setObjectName("ScreenShareCollectionViewItem");
    setFixedSize(tileWidth, tileHeight);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::flush));
    layout->setSpacing(style::screenShareTile.spacing);
    previewFrame_ = new QWidget(this);
    previewFrame_->setObjectName("sampleBufferDisplayLayer");
    // A plain QWidget needs this to paint the background and border from its style sheet.
    previewFrame_->setAttribute(Qt::WA_StyledBackground);
    auto* frameLayout = new QVBoxLayout(previewFrame_);
    // Insets the preview by the border's width, so that the video does not cover the border.
    frameLayout->setContentsMargins(borderWidth, borderWidth, borderWidth, borderWidth);
    preview_ = new SampleBufferDisplayView(previewFrame_);
    // Lets a press on the video go past the preview and reach the tile's own handler.
    preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
    frameLayout->addWidget(preview_);
    layout->addWidget(previewFrame_, 1);
    textFieldScreenName_ = new QLabel(this);
    textFieldScreenName_->setObjectName("textFieldScreenName");
    textFieldScreenName_->setAlignment(Qt::AlignCenter);
    textFieldScreenName_->setFixedHeight(titleHeight);
    textFieldScreenName_->setStyleSheet("color: white; font-size: 11px;");
    layout->addWidget(textFieldScreenName_);
    updateSelectionBorder();
}

void ScreenShareTile::configure(const WindowsOrDisplayItem& item) {
    // Drops the previous source's subscription first, so its frames stop even when the new item
    // has no publisher.
    frames_ = Cancellable();
    hasFrames_ = item.sampleBufferPublisher.has_value();
    if (item.sampleBufferPublisher) {
        // Straight into the preview's mailbox, on the capture sessions' thread.
        frames_ = item.sampleBufferPublisher->sink(preview_->sink());
    }
    updateSelectionBorder();
    title_ = QString::fromStdString(item.label);
    setAccessibleName(QStringLiteral("Screen ") + title_);
    // Only the label is shortened to 130 pixels; title() and the accessible name keep the full
    // text.
    textFieldScreenName_->setText(textFieldScreenName_->fontMetrics().elidedText(title_, Qt::ElideRight, tileWidth));
}

QString ScreenShareTile::title() const { return title_; }

void ScreenShareTile::setSelected(bool selected) {
    selected_ = selected;
    updateSelectionBorder();
}

void ScreenShareTile::updateSelectionBorder() {
    // An unselected tile keeps a transparent border of the same width, so selecting it shifts
    // nothing.
    const QString border = selected_ ? toQColor(Palette::brand2()).name() : QStringLiteral("transparent");
    const QString background = hasFrames_ ? QStringLiteral("transparent") : toQColor(Palette::background2()).name();
    previewFrame_->setStyleSheet(QStringLiteral("#sampleBufferDisplayLayer { border: %1px solid %2; border-radius: "
                                                "%3px; background: %4; }")
                                     .arg(borderWidth)
                                     .arg(border)
                                     .arg(cornerRadius)
                                     .arg(background));
}

void ScreenShareTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && clicked_) clicked_();
    // Accepted for every button, so presses do not travel on to the parent widget.
    event->accept();
}

}  // namespace sorven::editors
