// One face found in a picture: its bounding box normalized to the picture
// (0…1 on both axes, origin at the lower left, as every normalized rectangle
// of the compositing layer) and how sure the detector is. Plain value.
#pragma once

#include <vector>

#include "kit/core/Rect.h"

namespace sorven {

struct FaceObservation {
    Rect boundingBox;
    float confidence = 0;

    friend bool operator==(const FaceObservation&, const FaceObservation&) = default;
};

using FaceObservations = std::vector<FaceObservation>;

}  // namespace sorven
