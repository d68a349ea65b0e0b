// The camera the current scene is using while that camera is available.
// Two values are equal when their cameras are (phones by device id, local
// cameras by unique id, the other choices by kind).
#pragma once

#include "kit/scenes/Camera.h"

namespace sorven::mainscreen {

struct CurrentCameraInfo {
    Camera camera;

    friend bool operator==(const CurrentCameraInfo& a, const CurrentCameraInfo& b) { return a.camera == b.camera; }
};

}  // namespace sorven::mainscreen
