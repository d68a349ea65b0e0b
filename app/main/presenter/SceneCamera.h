// The camera a scene shows: the camera of its camera base layer, when that
// layer holds one. A screen base layer, a camera layer without camera and
// no base layer all mean the scene has no camera.
#pragma once

#include <optional>
#include <vector>

#include "kit/scenes/Camera.h"
#include "kit/scenes/Scene.h"

namespace sorven::mainscreen {

std::optional<Camera> sceneCamera(const Scene& scene);

// Each camera once, in order (a phone with several links is listed once).
std::vector<Camera> uniqueCameras(const std::vector<Camera>& cameras);

}  // namespace sorven::mainscreen
