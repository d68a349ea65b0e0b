#include "app/uikit/CustomView.h"

#include "app/uikit/FlatBox.h"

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
    paintFlatBox(painter, QRectF(rect()), backgroundColor_, borderColor_, borderWidth_, cornerRadius_);
}

}  // namespace sorven
