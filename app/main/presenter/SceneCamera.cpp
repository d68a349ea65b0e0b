#include "app/main/presenter/SceneCamera.h"

#include "kit/scenes/OverlayCamera.h"

namespace sorven::mainscreen {

std::optional<Camera> sceneCamera(const Scene& scene) {
    const auto layer = scene.baseLayer();
    if (!layer) return std::nullopt;
    const auto* cameraLayer = layer->cameraLayer();
    if (!cameraLayer || !*cameraLayer) return std::nullopt;
    return (*cameraLayer)->camera();
}

}  // namespace sorven::mainscreen
