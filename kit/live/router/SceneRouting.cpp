/*
 * Answers which scenes show a given phone, local camera or screen, judging by the base layer
 * alone, so a source used only in an overlay does not count. The list searches apply the
 * single-scene tests to each scene, and the router uses them to send vision results to the right
 * compositors.
 */
#include "kit/live/router/SceneRouting.h"

#include "kit/messages/NetworkDevice.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"

namespace sorven {

std::optional<Camera> baseLayerCamera(const Scene& scene) {
    const auto layer = scene.baseLayer();
    if (!layer) return std::nullopt;
    // Two tests are needed: the outer pointer is null when the layer is of another kind, the inner
    // one when the camera layer itself is absent.
    const auto* camera = layer->cameraLayer();
    if (!camera || !*camera) return std::nullopt;
    return (*camera)->camera();
}

bool showsPhone(const Scene& scene, const std::string& deviceID) {
    const auto camera = baseLayerCamera(scene);
    return camera && camera->kind() == Camera::Kind::networkCamera && camera->networkDevice() &&
           camera->networkDevice()->deviceID() == deviceID;
}

bool showsLocalSource(const Scene& scene, const std::string& uniqueID) {
    const auto layer = scene.baseLayer();
    if (!layer) return false;
    if (const auto* camera = layer->cameraLayer()) {
        if (!*camera) return false;
        const auto chosen = (*camera)->camera();
        // The kind is tested first, so a phone never matches here, whatever its ID.
        return chosen && chosen->kind() == Camera::Kind::avCamera && chosen->localDeviceID() == uniqueID;
    }
    if (const auto* screen = layer->screenLayer()) {
        if (!*screen) return false;
        const auto source = (*screen)->source();
        // A screen layer with no source chosen matches nothing, not even an equal ID.
        return !source.isNone() && source.id() == uniqueID;
    }
    return false;
}

namespace {
template <class Matches>
std::vector<std::shared_ptr<Scene>> matching(const std::vector<std::shared_ptr<Scene>>& scenes, Matches matches) {
    std::vector<std::shared_ptr<Scene>> found;
    // Keeps the order of the list and skips null entries, so the tests can take a reference.
    for (const auto& scene : scenes)
        if (scene && matches(*scene)) found.push_back(scene);
    return found;
}
}  // namespace

std::vector<std::shared_ptr<Scene>> scenesShowingPhone(const std::vector<std::shared_ptr<Scene>>& scenes,
                                                       const std::string& deviceID) {
    return matching(scenes, [&](const Scene& scene) { return showsPhone(scene, deviceID); });
}

std::vector<std::shared_ptr<Scene>> scenesShowingLocalSource(const std::vector<std::shared_ptr<Scene>>& scenes,
                                                             const std::string& uniqueID) {
    return matching(scenes, [&](const Scene& scene) { return showsLocalSource(scene, uniqueID); });
}

std::shared_ptr<Scene> sceneWithID(const std::vector<std::shared_ptr<Scene>>& scenes, const UuidBytes& id) {
    for (const auto& scene : scenes)
        if (scene && scene->id() == id) return scene;
    return nullptr;
}

}  // namespace sorven
