/*
 * Converts layer frames between the editor's y-down preview pixels and normalized y-up quads, and
 * sizes layers for the canvas. quadForFrame and frameForQuad are the two directions, and both rely
 * on flippedY.
 */
#include "app/composition/editors/model/EditorGeometry.h"

#include <algorithm>
#include <cmath>

#include "kit/scenes/Overlay.h"

namespace sorven::editors {

// Its own inverse: at height 1080, a frame at y 100 and 200 high moves to 780, and flipping again
// gives 100.
Rect flippedY(const Rect& frame, double height) {
    return Rect::make(frame.minX(), height - frame.minY() - frame.height(), frame.width(), frame.height());
}

Quad quadForFrame(const Rect& frameYDown, const Size<double>& preview) {
    const Rect bounds = Rect::make(0, 0, preview.width, preview.height);
    return Quad(flippedY(frameYDown, preview.height), bounds);
}

Rect frameForQuad(const Quad& position, const Size<double>& preview) {
    const Rect bounds = Rect::make(0, 0, preview.width, preview.height);
    return flippedY(position.unnormalizedFrame(bounds), preview.height);
}

double canvasScale(double previewWidth) { return previewWidth / Overlay::streamBounds.width(); }

// Each axis is clamped separately, so proportions can change: 3840x1080 becomes 1920x1080.
// Negative sizes become 0.
Size<std::int64_t> cappedNaturalSize(std::int64_t width, std::int64_t height) {
    const auto maxWidth = static_cast<std::int64_t>(Overlay::streamBounds.width());
    const auto maxHeight = static_cast<std::int64_t>(Overlay::streamBounds.height());
    return {std::clamp<std::int64_t>(width, 0, maxWidth), std::clamp<std::int64_t>(height, 0, maxHeight)};
}

Size<double> shownSize(const Size<double>& natural, double scale) {
    // Truncates before and after scaling: 101.9 at scale 0.5 becomes 101, then 50.5, then 50.
    return {std::trunc(std::trunc(natural.width) * scale), std::trunc(std::trunc(natural.height) * scale)};
}

Rect centredFrame(const Size<double>& size, const Size<double>& preview) {
    return frameAbout({preview.width / 2, preview.height / 2}, size);
}

Rect frameAbout(const Point& centre, const Size<double>& size) {
    return Rect::make(centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height);
}

// Goes through preview pixels to find the centre, so `size` must be in those pixels too.
Quad resizedAboutCentre(const Quad& position, const Size<double>& size, const Size<double>& preview) {
    const Rect current = frameForQuad(position, preview);
    return quadForFrame(frameAbout({current.midX(), current.midY()}, size), preview);
}

}  // namespace sorven::editors
