/*
 * Finds the camera a scene shows, and drops repeats from a list of cameras.
 */
#include "app/main/presenter/SceneCamera.h"

#include <algorithm>

#include "kit/scenes/OverlayCamera.h"

namespace sorven::mainscreen {

std::optional<Camera> sceneCamera(const Scene& scene) {
    const auto layer = scene.baseLayer();
    if (!layer) return std::nullopt;
    const auto* cameraLayer = layer->cameraLayer();
    if (!cameraLayer || !*cameraLayer) return std::nullopt;
    return (*cameraLayer)->camera();
}

std::vector<Camera> uniqueCameras(const std::vector<Camera>& cameras) {
    // For A, B, A the second A is found in `unique` and skipped, giving A, B. An empty list stays
    // empty.
    std::vector<Camera> unique;
    for (const auto& camera : cameras)
        if (std::find(unique.begin(), unique.end(), camera) == unique.end()) unique.push_back(camera);
    return unique;
}

}  // namespace sorven::mainscreen
