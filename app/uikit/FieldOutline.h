// The outline the application's text fields draw instead of a frame of
// their own: a rounded rectangle (the field style's radius) stroked 1 point wide in white
// at half opacity, with butt caps and mitre joins, inside the bounds.
#pragma once

#include <QPainter>
#include <QPainterPath>

#include "app/uikit/style/ControlStyles.h"

namespace sorven {

inline constexpr int fieldInsetHorizontal = 12;
inline constexpr int fieldInsetVertical = 6;

inline void paintFieldOutline(QPainter& painter, const QRectF& bounds) {
    QPen pen(QColor::fromRgbF(1, 1, 1, 0.5), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    QPainterPath path;
    path.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), style::field.outlineCornerRadius,
                        style::field.outlineCornerRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

}  // namespace sorven
