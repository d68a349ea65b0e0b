// What the scenes strip asks of the main presenter: the scene the user
// picked, a new order of the scenes (a drop), rename, add, remove after
// asking, and duplicate. The strip only reports what the user chose: the
// presenter alone writes the project's scenes and its current scene, and
// tells the strip what to show. Called on the main loop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/scenes/Scene.h"

namespace sorven {

class ScenesDrawerDelegate {
public:
    virtual ~ScenesDrawerDelegate() = default;
    virtual void selectScene(const std::shared_ptr<Scene>& scene) = 0;
    // Nothing unless it holds exactly the project's scenes.
    virtual void moveScenes(const std::vector<std::shared_ptr<Scene>>& order) = 0;
    // Stores the new title in the scene.
    virtual void renameScene(const std::shared_ptr<Scene>& scene, const std::string& from, const std::string& to) = 0;
    virtual void addNewScene() = 0;
    virtual void confirmRemoveScene(const std::shared_ptr<Scene>& scene) = 0;
    virtual void duplicateScene(const std::shared_ptr<Scene>& scene) = 0;
};

}  // namespace sorven
