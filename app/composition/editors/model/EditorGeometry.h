// The arithmetic the layer editors share with nothing else: turning a layer
// frame as a widget sees it (origin at the top left, y growing downwards)
// into the stored Quad (normalised, y growing upwards) and back, the canvas
// scale against the 1920x1080 output, and the whole-point sizes the editors
// place layers with. Pure functions; any thread.
#pragma once

#include <cstdint>

#include "kit/core/Quad.h"
#include "kit/core/Rect.h"
#include "kit/core/Size.h"

namespace sorven::editors {

// The same rectangle with its y measured from the other edge of a canvas
// `height` high; its own inverse (yUp = H - y - h).
Rect flippedY(const Rect& frame, double height);

// The layer's position for a frame in widget coordinates on a preview of `preview`.
Quad quadForFrame(const Rect& frameYDown, const Size<double>& preview);
// The frame in widget coordinates of a position on a preview of `preview`.
Rect frameForQuad(const Quad& position, const Size<double>& preview);

// Preview width over the output's 1920: output pixels times this are points.
double canvasScale(double previewWidth);

// A picture's pixel size capped per axis at the output's 1920x1080.
Size<std::int64_t> cappedNaturalSize(std::int64_t width, std::int64_t height);

// A size in output pixels shown at `scale`, truncated to whole points
// before and after the multiplication.
Size<double> shownSize(const Size<double>& natural, double scale);

// A frame of `size` whose centre is the preview's.
Rect centredFrame(const Size<double>& size, const Size<double>& preview);

// The same size about the centre `centre`.
Rect frameAbout(const Point& centre, const Size<double>& size);

// The position of `size` (widget points) about the centre of `position`.
Quad resizedAboutCentre(const Quad& position, const Size<double>& size, const Size<double>& preview);

}  // namespace sorven::editors
