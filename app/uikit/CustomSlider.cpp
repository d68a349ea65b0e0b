/*
 * Replaces the drawing of QSlider and leaves the value, the range and the input handling to it.
 * paintEvent turns the value into a fraction, gets the rectangles of bar, fill and knob from
 * sliderGeometry and paints them in that order. The setters only store a field and ask for a
 * repaint.
 */
#include "app/uikit/CustomSlider.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "app/model/uikit/Palette.h"
#include "app/model/uikit/SliderGeometry.h"
#include "app/uikit/QtConversions.h"
#include "app/uikit/style/QtStyle.h"

namespace sorven {

CustomSlider::CustomSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

void CustomSlider::setupView() {
    setAttribute(Qt::WA_NoSystemBackground);
    setMinimumHeight(style::slider.minimumHeight);
}

void CustomSlider::setFillColor(const Color& color) {
    fillColor_ = color;
    update();
}

void CustomSlider::setBarColor(const Color& color) {
    barColor_ = color;
    update();
}

void CustomSlider::setColorSlider(bool colorSlider) {
    isColorSlider_ = colorSlider;
    update();
}

// For example, 50 in a range of 0 to 200 is 0.25.
double CustomSlider::fraction() const { return sliderFraction(value(), minimum(), maximum()); }

void CustomSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const SliderGeometry g = sliderGeometry({static_cast<double>(width()), static_cast<double>(height())}, fraction());
    QPainterPath bar;
    bar.addRoundedRect(toQRect(g.bar), SliderGeometry::barRadius, SliderGeometry::barRadius);
    painter.fillPath(bar, toQColor(barColor_));
    if (g.fill.width() > 0) {
        QPainterPath fill;
        fill.addRoundedRect(toQRect(g.fill), SliderGeometry::barRadius, SliderGeometry::barRadius);
        painter.fillPath(fill, toQColor(fillColor_));
    }
    // Painted after the bar and the fill, so the opaque gradient covers both. It runs between the
    // bar's own ends, not the widget's, so pure black and pure white fall exactly on them.
    if (isColorSlider_) {
        QLinearGradient gradient(g.bar.minX(), 0, g.bar.maxX(), 0);
        gradient.setColorAt(0, Qt::black);
        gradient.setColorAt(1, Qt::white);
        painter.fillPath(bar, gradient);
    }
    QColor knob = toQColor(Palette::overlayWhite());
    // Only the knob fades when the slider is disabled; bar and fill keep their colours.
    if (!isEnabled()) knob.setAlphaF(knob.alphaF() * 0.3f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(knob);
    painter.drawEllipse(toQRect(g.knob));
}

}  // namespace sorven
