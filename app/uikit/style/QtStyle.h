// The style table's values in the toolkit's types.
#pragma once

#include <QMargins>
#include <QSize>

#include "app/uikit/style/ControlStyles.h"

namespace sorven::style {

constexpr QMargins toQMargins(const Margins& margins) {
    return {margins.left, margins.top, margins.right, margins.bottom};
}

constexpr QSize toQSize(const Size& size) { return {size.width, size.height}; }

}  // namespace sorven::style
