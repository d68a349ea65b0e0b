// The palette's colours in the toolkit's type.
#pragma once

#include <QColor>

#include "kit/core/Color.h"

namespace sorven {

inline QColor toQColor(const Color& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

}  // namespace sorven
