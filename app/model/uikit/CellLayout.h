// Where a button draws its image and its title side by side: the image
// `imageSize` large and vertically centred, a fixed gap between the two,
// both placed by the image position and the text alignment. Pure geometry
// in view points, shared by every button that shows an icon with a title.
#pragma once

#include "kit/core/Rect.h"
#include "kit/core/Size.h"

namespace sorven {

enum class CellImagePosition { left, right };
enum class CellTextAlignment { left, right, center };

struct CellLayoutInput {
    Size<double> bounds;
    // The title's own size as drawn (its text width and line height).
    Size<double> titleSize;
    bool hasImage = false;
    Size<double> imageSize;
    double imageToTextPadding = 0;
    CellImagePosition imagePosition = CellImagePosition::left;
    CellTextAlignment alignment = CellTextAlignment::center;
};

// Without an image: the title alone, placed by the alignment and centred
// vertically. With one: image left and left alignment start at the left
// edge, image right and right alignment end at the right edge, image right
// with centred text centres "title, gap, image", and every other pair
// centres "image, gap, title".
Rect cellTitleRect(const CellLayoutInput& input);
// Computed whether or not there is an image.
Rect cellImageRect(const CellLayoutInput& input);

}  // namespace sorven
