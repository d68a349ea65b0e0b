// What the scenes strip asks of the main presenter: rename (the strip has
// already stored the new title in the scene), add, remove after asking,
// and duplicate. Called on the main loop.
#pragma once

#include <memory>
#include <string>

#include "kit/scenes/Scene.h"

namespace sorven::mainscreen {

class ScenesDrawerDelegate {
public:
    virtual ~ScenesDrawerDelegate() = default;
    virtual void renameScene(const std::shared_ptr<Scene>& scene, const std::string& from, const std::string& to) = 0;
    virtual void addNewScene() = 0;
    virtual void confirmRemoveScene(const std::shared_ptr<Scene>& scene) = 0;
    virtual void duplicateScene(const std::shared_ptr<Scene>& scene) = 0;
};

}  // namespace sorven::mainscreen
