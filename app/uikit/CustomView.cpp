#include "app/uikit/CustomView.h"

#include <QPainter>
#include <QPainterPath>

#include "app/uikit/QtColor.h"

namespace sorven {

CustomView::CustomView(QWidget* parent) : QWidget(parent) {}

void CustomView::setupView() {
    // The view paints its own background, rounded corners included, so Qt
    // must not fill it first.
    setAttribute(Qt::WA_NoSystemBackground);
}

void CustomView::setBackgroundColor(const Color& color) {
    backgroundColor_ = color;
    applyStyle();
}

void CustomView::setBorderColor(const Color& color) {
    borderColor_ = color;
    applyStyle();
}

void CustomView::setBorderWidth(double width) {
    borderWidth_ = width;
    applyStyle();
}

void CustomView::setCornerRadius(double radius) { cornerRadius_ = radius; }

void CustomView::applyStyle() { update(); }

void CustomView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is drawn inside the bounds, as a layer border is.
    const double inset = borderWidth_ * 0.5;
    const QRectF area = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double radius = std::max(0.0, cornerRadius_ - inset);
    QPainterPath path;
    path.addRoundedRect(area, radius, radius);
    painter.fillPath(path, toQColor(backgroundColor_));
    if (borderWidth_ > 0) {
        painter.setPen(QPen(toQColor(borderColor_), borderWidth_));
        painter.drawPath(path);
    }
}

}  // namespace sorven
