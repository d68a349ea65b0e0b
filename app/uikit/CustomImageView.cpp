/*
 * Keeps one image and draws it at paint time, scaled with its proportions kept to fill the widget
 * or to fit inside it; a null image draws nothing.
 */
#include "app/uikit/CustomImageView.h"

#include <QPainter>

#include "app/model/uikit/AspectRect.h"
#include "app/uikit/QtConversions.h"

namespace sorven {

CustomImageView::CustomImageView(QWidget* parent) : QWidget(parent) {}

void CustomImageView::setupView() { setAttribute(Qt::WA_NoSystemBackground); }

void CustomImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void CustomImageView::setContentGravityFill(bool fill) {
    contentGravityFill_ = fill;
    if (!image_.isNull()) update();
}

void CustomImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A filling picture can be larger than the widget on one axis; the clip crops it there.
    painter.setClipRect(rect());
    // Pixels are turned into logical units, the units of the widget's size: 400 x 200 at a ratio
    // of 2 counts as 200 x 100.
    const Size<double> picture{image_.width() / image_.devicePixelRatio(), image_.height() / image_.devicePixelRatio()};
    const Rect frame = Rect::make(0, 0, width(), height());
    const Rect placed = contentGravityFill_ ? aspectFillRect(picture, frame) : aspectFitRect(picture, frame);
    painter.drawImage(toQRect(placed), image_);
}

}  // namespace sorven
