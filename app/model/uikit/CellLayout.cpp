/*
 * Computes the title's and the image's rectangles in separate calls that share one horizontal
 * placement. The gap between the two therefore holds only when both calls are given the same
 * input. Each is centred vertically by its own height.
 */
#include "app/model/uikit/CellLayout.h"

namespace sorven {

namespace {

double titleOnlyX(const CellLayoutInput& in) {
    switch (in.alignment) {
        case CellTextAlignment::left: return 0;
        case CellTextAlignment::right: return in.bounds.width - in.titleSize.width;
        case CellTextAlignment::center: break;
    }
    // A title wider than the cell gets a negative x here and overhangs both sides equally.
    return (in.bounds.width - in.titleSize.width) * 0.5;
}

// The x of the title and of the image when the cell has an image.
struct Placement {
    double title;
    double image;
};

Placement place(const CellLayoutInput& in) {
    const double w = in.bounds.width;
    const double tw = in.titleSize.width;
    const double iw = in.imageSize.width;
    const double p = in.imageToTextPadding;
    // Left edge of the centred group: in a width of 200, a title of 60, an image of 16 and a gap
    // of 4 take 80, so the group starts at 60.
    const double groupStart = (w - (tw + iw + p)) * 0.5;
    const bool imageLeft = in.imagePosition == CellImagePosition::left;
    if (imageLeft && in.alignment == CellTextAlignment::left) return {iw + p, 0};
    if (!imageLeft && in.alignment == CellTextAlignment::right) return {w - iw - p - tw, w - iw};
    if (!imageLeft && in.alignment == CellTextAlignment::center) return {groupStart, groupStart + tw + p};
    // Also takes the pairs where position and alignment disagree, so an image set to the right
    // with left-aligned text is placed left of the title.
    return {groupStart + iw + p, groupStart};
}

}  // namespace

Rect cellTitleRect(const CellLayoutInput& in) {
    const double y = (in.bounds.height - in.titleSize.height) * 0.5;
    const double x = in.hasImage ? place(in).title : titleOnlyX(in);
    return Rect::make(x, y, in.titleSize.width, in.titleSize.height);
}

Rect cellImageRect(const CellLayoutInput& in) {
    const double y = in.bounds.height * 0.5 - in.imageSize.height * 0.5;
    return Rect::make(place(in).image, y, in.imageSize.width, in.imageSize.height);
}

}  // namespace sorven
