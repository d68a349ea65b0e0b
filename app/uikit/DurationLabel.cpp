/*
 * Paints a text centred on a dark translucent plate; setupView fixes the widget's size and font,
 * and paintEvent draws only within badgeRect.
 */
#include "app/uikit/DurationLabel.h"
#include "app/uikit/style/QtStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace sorven {

DurationLabel::DurationLabel(std::string durationLabel, QWidget* parent)
    : QWidget(parent), durationLabel_(std::move(durationLabel)) {}

void DurationLabel::setupView() {
    // The margin counts once each way: 10 + 53 by 16 + 10 gives 63 x 26, with the plate at x 10, y
    // 0.
    setFixedSize(margin + badgeWidth, badgeHeight + margin);
    QFont font = this->font();
    font.setPixelSize(style::durationLabel.pixelSize);
    setFont(font);
}

void DurationLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(badgeRect()), style::durationLabel.cornerRadius, style::durationLabel.cornerRadius);
    painter.fillPath(plate, QColor::fromRgbF(0, 0, 0, 0.6f));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(badgeRect(), Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(durationLabel_));
}

}  // namespace sorven
