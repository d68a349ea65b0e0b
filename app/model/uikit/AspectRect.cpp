/*
 * Scales the picture by a single factor, so its proportions hold, and centres it in the frame;
 * fitting and filling differ only in which factor is taken.
 */
#include "app/model/uikit/AspectRect.h"

#include <algorithm>

namespace sorven {

namespace {

Rect centred(Size<double> picture, const Rect& frame, bool fill) {
    const double w = frame.width();
    const double h = frame.height();
    // The comparisons are negated so that a NaN size also ends here, before the divisions below.
    if (!(picture.width > 0) || !(picture.height > 0) || !(w > 0) || !(h > 0))
        return Rect::make(frame.midX(), frame.midY(), 0, 0);
    const double sx = w / picture.width;
    const double sy = h / picture.height;
    // A 200 x 100 picture in a 100 x 100 frame has factors 0.5 and 1: fitted it is 100 x 50,
    // starting 25 below the frame's top; filling it is 200 x 100, starting 50 left of the frame.
    const double scale = fill ? std::max(sx, sy) : std::min(sx, sy);
    const double pw = picture.width * scale;
    const double ph = picture.height * scale;
    return Rect::make(frame.minX() + (w - pw) * 0.5, frame.minY() + (h - ph) * 0.5, pw, ph);
}

}  // namespace

Rect aspectFitRect(Size<double> picture, const Rect& frame) { return centred(picture, frame, false); }
Rect aspectFillRect(Size<double> picture, const Rect& frame) { return centred(picture, frame, true); }

}  // namespace sorven
