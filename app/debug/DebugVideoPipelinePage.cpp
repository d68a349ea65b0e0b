/*
 * Fills a list widget with a timeline's scenes and keeps one row selected. setupView builds the
 * list and then subscribes to two publishers: new scene lists go to showScenes, a new current
 * scene to selectScene. Both store what they receive, so either may arrive first; a current scene
 * that comes before the list waits in current_ until showScenes selects it.
 */
#include "app/debug/DebugVideoPipelinePage.h"

#include <QVBoxLayout>

#include "app/debug/DebugPage.h"
#include "kit/timeline/Timeline.h"

namespace sorven::debugwindow {

DebugVideoPipelinePage::DebugVideoPipelinePage(DebugEnvironment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {}

void DebugVideoPipelinePage::setupView() {
    auto* layout = new QVBoxLayout(this);
    scenesTableView = new QListWidget(this);
    scenesTableView->setObjectName("scenesTableView");
    layout->addWidget(scenesTableView);

    // Asked for once: with no provider or no timeline the list stays empty and nothing is
    // subscribed.
    const auto timeline = environment_.currentTimeline ? environment_.currentTimeline() : nullptr;
    if (!timeline) return;
    cancellables_.insert(sinkOnMain(
        timeline->scenesPublisher(), *environment_.main, this,
        [](DebugVideoPipelinePage& page, const std::vector<std::shared_ptr<Scene>>& s) { page.showScenes(s); }));
    cancellables_.insert(
        sinkOnMain(timeline->currentScenePublisher(), *environment_.main, this,
                   [](DebugVideoPipelinePage& page, const std::shared_ptr<Scene>& scene) { page.selectScene(scene); }));
}

void DebugVideoPipelinePage::showScenes(const std::vector<std::shared_ptr<Scene>>& scenes) {
    scenes_ = scenes;
    scenesTableView->clear();
    // A null scene still gets a row, an empty one, so row numbers match indices in scenes_, which
    // selectScene relies on.
    for (const auto& scene : scenes_)
        scenesTableView->addItem(scene ? QString::fromStdString(scene->title()) : QString());
    // A reload keeps the current scene's row selected.
    selectScene(current_);
}

void DebugVideoPipelinePage::selectScene(const std::shared_ptr<Scene>& current) {
    current_ = current;
    if (scenes_.empty()) return;
    // Ids 5, 7, 9 with current id 9 select row 2; a null or unlisted current scene leaves row 0.
    int row = 0;
    for (std::size_t i = 0; i < scenes_.size() && current; ++i)
        if (scenes_[i] && scenes_[i]->id() == current->id()) {
            row = static_cast<int>(i);
            break;
        }
    scenesTableView->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

}  // namespace sorven::debugwindow
