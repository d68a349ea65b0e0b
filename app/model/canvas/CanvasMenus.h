// Where the canvas's two menus go: the first (camera, screen, image, text)
// at the top left, the second (filters, blur, auto-framing) below it where
// the canvas is tall enough to show it whole, else beside it at the same
// top, so no control is cut off by the canvas's bottom edge and hidden
// under the scenes strip. Canvas pixels, y growing downwards.
#pragma once

#include "kit/core/Size.h"

namespace sorven {

struct CanvasMenus {
    struct Corner {
        double top = 0;
        double left = 0;
        friend bool operator==(const Corner&, const Corner&) = default;
    };

    // The first menu's top-left corner, `inset` being the canvas's menu inset.
    static Corner firstMenu(double inset) { return {inset * 4, inset + 4}; }
    // The second menu's, on a canvas `canvasHeight` high.
    static Corner secondMenu(double canvasHeight, Size<double> first, Size<double> second, double inset);
};

}  // namespace sorven
