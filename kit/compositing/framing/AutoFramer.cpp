/*
 * Computes a crop around the first face and moves the current crop toward it. update sets
 * targetFrame when enabled, then jumps or interpolates currentFrame, with clamped keeping the
 * results inside the unit square. While disabled, the last target stays and currentFrame still
 * travels to it.
 */
#include "kit/compositing/framing/AutoFramer.h"

#include <algorithm>
#include <cmath>

namespace sorven {

namespace {

constexpr Rect wholePicture = Rect::make(0, 0, 1, 1);

}  // namespace

double AutoFramer::limited(double value, double low, double high) {
    // std::max(low, NaN) may hand NaN on; a face box of NaNs must not become a NaN crop.
    if (std::isnan(value)) return low;
    return std::min(std::max(value, low), high);
}

Rect AutoFramer::clamped(const Rect& rect, const Rect& bounds) {
    // Raw edges: Rect's min/max would pick the non-NaN side of a NaN pair.
    const double left = rect.origin.x;
    const double bottom = rect.origin.y;
    const double right = rect.origin.x + rect.size.width;
    const double top = rect.origin.y + rect.size.height;
    // Ordering the edges first keeps the width from going negative when the given rect has a
    // negative size.
    const double minX = limited(std::min(left, right), bounds.minX(), bounds.maxX());
    const double maxX = limited(std::max(left, right), bounds.minX(), bounds.maxX());
    const double minY = limited(std::min(bottom, top), bounds.minY(), bounds.maxY());
    const double maxY = limited(std::max(bottom, top), bounds.minY(), bounds.maxY());
    return Rect::make(minX, minY, maxX - minX, maxY - minY);
}

void AutoFramer::update(const FaceObservations& faceObservations, double deltaTime) {
    if (isEnabled) {
        if (!faceObservations.empty()) {
            const Rect& box = faceObservations.front().boundingBox;
            const double zoom = settings.zoom;
            // Half the side of the crop: zoom 2 gives 0.25, a crop 0.5 wide.
            const double half = 1.0 / (2.0 * zoom);
            double cx = box.midX() + 2.0 * half * AutoFrameSettings::value(settings.framing);
            double cy = box.midY();
            // At zoom 0.5 half is 1 and the centre 0, so the crop spans -1 to 1 and clamping
            // leaves the whole picture.
            if (half > 0.5) {
                // No room to move: the crop is larger than the picture.
                cx = cy = 1.0 - half;
            } else {
                // Limiting the centre keeps the crop's size at the borders: at zoom 2 a centre of
                // 0.9 becomes 0.75, giving 0.5 to 1.0.
                cx = limited(cx, half, 1.0 - half);
                cy = limited(cy, half, 1.0 - half);
            }
            targetFrame = clamped(Rect::make(cx - half, cy - half, 2.0 * half, 2.0 * half), wholePicture);
        } else {
            targetFrame = wholePicture;
        }
    }

    if (isImmediate) {
        currentFrame = clamped(targetFrame, wholePicture);
        return;
    }
    // The share of the remaining distance to cover: speed 2 over 0.1 seconds gives 0.2. The limit
    // of 1 stops a long gap between frames from overshooting the target.
    const double t = limited(AutoFrameSettings::value(settings.speed) * deltaTime, 0.0, 1.0);
    if (t == 0.0) return;
    const Rect mixed = Rect::make(currentFrame.origin.x + (targetFrame.origin.x - currentFrame.origin.x) * t,
                                  currentFrame.origin.y + (targetFrame.origin.y - currentFrame.origin.y) * t,
                                  currentFrame.width() + (targetFrame.width() - currentFrame.width()) * t,
                                  currentFrame.height() + (targetFrame.height() - currentFrame.height()) * t);
    currentFrame = clamped(mixed, wholePicture);
}

}  // namespace sorven
