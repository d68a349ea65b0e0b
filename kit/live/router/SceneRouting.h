// Which scenes a video source feeds. A phone feeds the scenes whose
// base-layer camera is that phone, matched by its device id; a local source
// feeds the scenes whose base layer is that local camera (by unique id) or
// that screen (by source id). The kinds are never mixed: any peer on the
// network may call itself "display_1" or "none", and must not reach a scene
// that shows a local source.
//
// Pure functions of the scenes; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/scenes/Camera.h"
#include "kit/scenes/Scene.h"

namespace sorven {

// The base layer's camera, when the base layer is a camera layer with one.
std::optional<Camera> baseLayerCamera(const Scene& scene);

bool showsPhone(const Scene& scene, const std::string& deviceID);
bool showsLocalSource(const Scene& scene, const std::string& uniqueID);

// In list order.
std::vector<std::shared_ptr<Scene>> scenesShowingPhone(const std::vector<std::shared_ptr<Scene>>& scenes,
                                                       const std::string& deviceID);
std::vector<std::shared_ptr<Scene>> scenesShowingLocalSource(const std::vector<std::shared_ptr<Scene>>& scenes,
                                                             const std::string& uniqueID);
// The first scene with that id, or null.
std::shared_ptr<Scene> sceneWithID(const std::vector<std::shared_ptr<Scene>>& scenes, const UuidBytes& id);

}  // namespace sorven
