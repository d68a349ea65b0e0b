// The crop of the input picture that the scene compositor draws: a square
// (in normalized input coordinates, origin at the lower left) that follows
// the first face of the latest analysis, sized by the zoom, shifted sideways
// by the framing and moved toward its goal at the speed of the settings.
//
// Owned by one compositor and used on the compositing queue only; a plain
// object without locks that allocates nothing per update.
#pragma once

#include "kit/compositing/vision/FaceObservation.h"
#include "kit/core/Rect.h"
#include "kit/scenes/AutoFrameSettings.h"

namespace sorven {

class AutoFramer {
public:
    bool isEnabled = false;
    // The crop jumps to its goal instead of gliding.
    bool isImmediate = false;
    Rect currentFrame = Rect::make(0, 0, 1, 1);
    Rect targetFrame = Rect::make(0, 0, 1, 1);
    AutoFrameSettings settings;

    // Once per composed frame: `faceObservations` is the latest analysis
    // (possibly empty), `deltaTime` the seconds since the previous picture
    // (0 without one; a negative value moves nothing).
    void update(const FaceObservations& faceObservations, double deltaTime);

    // `value` limited to [low, high]; a value that is not a number gives `low`.
    static double limited(double value, double low, double high);
    // Each edge of `rect` limited into `bounds`, a NaN edge to its lower limit.
    static Rect clamped(const Rect& rect, const Rect& bounds);
};

}  // namespace sorven
