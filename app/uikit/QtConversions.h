// The library's colours and rectangles in the toolkit's types.
#pragma once

#include <QColor>
#include <QRectF>

#include "kit/core/Color.h"
#include "kit/core/Rect.h"

namespace sorven {

inline QColor toQColor(const Color& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

inline QRectF toQRect(const Rect& rect) { return {rect.minX(), rect.minY(), rect.width(), rect.height()}; }

}  // namespace sorven
