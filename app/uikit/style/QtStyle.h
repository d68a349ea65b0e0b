// The style table's values in the toolkit's types.
#pragma once

#include <QMargins>

#include "app/uikit/style/ControlStyles.h"

namespace sorven::style {

constexpr QMargins toQMargins(const Margins& margins) {
    return {margins.left, margins.top, margins.right, margins.bottom};
}

}  // namespace sorven::style
