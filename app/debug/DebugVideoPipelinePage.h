// The "VideoPipeline" page: the scenes of the project that was current when
// the page loaded, in order, with its current scene selected (the first row
// when the current scene is not among them). Picking a row changes nothing.
// GUI thread.
#pragma once

#include <QListWidget>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/debug/DebugEnvironment.h"
#include "kit/scenes/Scene.h"

namespace sorven::debugwindow {

class DebugVideoPipelinePage : public QWidget {
    Q_OBJECT

public:
    explicit DebugVideoPipelinePage(DebugEnvironment environment, QWidget* parent = nullptr);
    void setupView();

    QListWidget* scenesTableView = nullptr;
    const std::vector<std::shared_ptr<Scene>>& scenes() const { return scenes_; }

private:
    void showScenes(const std::vector<std::shared_ptr<Scene>>& scenes);
    void selectScene(const std::shared_ptr<Scene>& current);

    DebugEnvironment environment_;
    std::vector<std::shared_ptr<Scene>> scenes_;
    std::shared_ptr<Scene> current_;
    CancellableSet cancellables_;
};

}  // namespace sorven::debugwindow
