// Where a picture goes inside a frame when its proportions are kept: fitted
// whole (letter-boxed, the rest of the frame left to bars) or filling the
// frame (cropped). Pure geometry; the result is centred in the frame.
#pragma once

#include "kit/core/Rect.h"
#include "kit/core/Size.h"

namespace sorven {

// An empty picture or frame gives an empty rectangle at the frame's centre.
Rect aspectFitRect(Size<double> picture, const Rect& frame);
Rect aspectFillRect(Size<double> picture, const Rect& frame);

}  // namespace sorven
