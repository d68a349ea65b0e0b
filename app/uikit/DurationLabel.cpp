#include "app/uikit/DurationLabel.h"

#include <QPainter>
#include <QPainterPath>

namespace sorven {

DurationLabel::DurationLabel(std::string durationLabel, QWidget* parent)
    : QWidget(parent), durationLabel_(std::move(durationLabel)) {}

void DurationLabel::setupView() {
    setFixedSize(margin + badgeWidth, badgeHeight + margin);
    QFont font = this->font();
    font.setPixelSize(10);
    setFont(font);
}

void DurationLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(badgeRect()), 4, 4);
    painter.fillPath(plate, QColor::fromRgbF(0, 0, 0, 0.6f));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(badgeRect(), Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(durationLabel_));
}

}  // namespace sorven
