/*
 * Stacks the second menu under the first if it fits, with inset 8 and 200-high menus from canvas
 * height 448, else beside it.
 */
#include "app/model/canvas/CanvasMenus.h"

namespace sorven {

CanvasMenus::Corner CanvasMenus::secondMenu(double canvasHeight, Size<double> first, Size<double> second,
                                            double inset) {
    const Corner top = firstMenu(inset);
    const Corner below{top.top + first.height + inset, top.left};
    if (below.top + second.height + inset <= canvasHeight) return below;
    return {top.top, top.left + first.width + inset};
}

}  // namespace sorven
