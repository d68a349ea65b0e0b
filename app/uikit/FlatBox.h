// The flat look every styled control shares: a rounded background with its
// border drawn inside the bounds, as a layer border is.
#pragma once

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/uikit/QtConversions.h"

namespace sorven {

inline void paintFlatBox(QPainter& painter, const QRectF& bounds, const Color& background, const Color& border,
                         double borderWidth, double cornerRadius) {
    const double inset = borderWidth * 0.5;
    const QRectF area = bounds.adjusted(inset, inset, -inset, -inset);
    const double radius = std::max(0.0, cornerRadius - inset);
    QPainterPath path;
    path.addRoundedRect(area, radius, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, toQColor(background));
    if (borderWidth > 0) {
        painter.setPen(QPen(toQColor(border), borderWidth));
        painter.drawPath(path);
    }
    painter.restore();
}

}  // namespace sorven
