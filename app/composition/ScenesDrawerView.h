// The scenes strip below the canvas: one live tile per scene of the open
// project, in list order, then the new-scene tile while the timeline is
// live. A click switches the live scene (or, while a clip is replayed, the
// scene the clip plays); a drag reorders the scenes and saves the project.
// It follows the timeline's state and the player's clip to switch between
// live and clip-source mode, polls the screen icons once a second, and
// reports its tiles' preview size to the router once it is on screen.
//
// The strip writes nothing of the project: a pick, a drop's new order and
// a tile's new title go to the presenter, which changes the project, tells
// the strip which scene is selected and reloads it. GUI thread, except the player's
// clip announcements, which are checked where they arrive and acted on
// on the GUI thread.
#pragma once

#include <memory>

#include "app/composition/CollectionStrip.h"
#include "app/composition/CompositionEnvironment.h"
#include "app/composition/model/ScenesDrawerModel.h"
#include "app/model/shared/ScenesDrawerDelegate.h"
#include "app/uikit/CustomView.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Timer.h"

namespace sorven::composition {

class SceneCollectionViewItem;

class ScenesDrawerView : public CustomView, private ui::CollectionStripDataSource {
    Q_OBJECT
public:
    static constexpr auto screenIconInterval = std::chrono::seconds(1);

    ScenesDrawerView(std::shared_ptr<CompositionEnvironment> environment, QWidget* parent = nullptr);
    ~ScenesDrawerView() override;

    void buildContent();
    void setupView() override;

    // The presenter: it selects scenes, reorders them and carries out the
    // tiles' requests.
    void setDelegate(std::weak_ptr<ScenesDrawerDelegate> delegate);

    void setSelectedLiveScene(const std::shared_ptr<Scene>& scene) { model_.setSelectedLiveScene(scene); }
    void reloadScenes();
    void reloadScene(const std::shared_ptr<Scene>& scene);
    void showSources(const ClipPtr& clip);
    // One tick of the screen-icon poll.
    void refreshScreenIcons();

    ui::CollectionStrip* collectionView() const { return collectionView_; }
    SceneCollectionViewItem* tile(IndexPath path) const;
    const ScenesDrawerModel& model() const { return model_; }
    // What a drop at `target` of the dragged tiles does.
    bool acceptDrop(const std::vector<IndexPath>& dragged, IndexPath target) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    int numberOfSections() override { return 2; }
    int numberOfItems(int section) override { return model_.numberOfItems(section); }
    QSize itemSize(IndexPath) override;
    int headerWidth(int section) override;
    QWidget* item(IndexPath path, QWidget* reusable) override;
    std::optional<IndexPath> shouldSelect(IndexPath proposed) override { return model_.proposeSelection(proposed); }
    void didSelect(IndexPath path) override;
    bool canDrag(const std::vector<IndexPath>& dragged) override { return model_.canDrag(dragged); }
    void reportPreviewSize();

    std::shared_ptr<CompositionEnvironment> environment_;
    ScenesDrawerModel model_;
    std::weak_ptr<ScenesDrawerDelegate> delegate_;
    ui::CollectionStrip* collectionView_ = nullptr;
    bool reportedPreviewSize_ = false;
    Timer screenIconTimer_;
    CancellableSet cancellables_;
};

}  // namespace sorven::composition
