// What the canvas view asks of the main presenter about the project's
// scenes and its panels: the one-time start once the view has loaded,
// selection by index and by stepping, clearing scenes and clips after
// asking, and closing panels. The toolbar's requests are CanvasDelegate's;
// the panels' requests their own delegates'.
//
// The view holds the presenter strongly. Main loop only.
#pragma once

#include <memory>
#include <vector>

#include "kit/scenes/Scene.h"

namespace sorven::mainscreen {

class MainPresenterProtocol {
public:
    virtual ~MainPresenterProtocol() = default;

    // Once, when the view's content has loaded.
    virtual void viewDidLoad() = 0;

    virtual void selectScene(const std::shared_ptr<Scene>& scene) = 0;
    // Nothing for an index outside the scenes or for the current scene.
    virtual void selectScene(int index) = 0;
    // Neither wraps around.
    virtual void selectNextScene() = 0;
    virtual void selectPreviousScene() = 0;

    virtual void confirmRemoveScene(const std::shared_ptr<Scene>& scene) = 0;
    virtual void confirmDeleteAllScenes() = 0;
    virtual void confirmDeleteAllClips() = 0;

    virtual void closeAllPanels() = 0;
    // Closes each panel asked for that is open.
    virtual void closePanels(bool camera, bool screenShare, bool image, bool text, bool filter) = 0;
    virtual void refreshCurrentSceneTile() = 0;
    // The project's scenes in a new order (a drop on the strip), saved;
    // nothing unless it holds exactly the project's scenes.
    virtual void moveScenes(const std::vector<std::shared_ptr<Scene>>& order) = 0;

    // The application menu's floating-window item, after it switched the window.
    virtual void toggleAlwaysOnTop() = 0;
};

}  // namespace sorven::mainscreen
