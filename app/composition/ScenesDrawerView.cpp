/*
 * Fills a collection strip from the drawer model and turns what the user does in it into requests
 * for the delegate. buildContent makes the strip and has to run before setupView, which attaches
 * the data source, the icon poll and the two subscriptions. A changed timeline state, a newly
 * played clip and showSources each update the model first and then go through reloadScenes, which
 * rebuilds the strip and restores its selection. Picks and drops take the other way: the model
 * decides what they mean, and the result is handed to the delegate through runOnMain.
 */
#include "app/composition/ScenesDrawerView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/canvas/preview/SampleBufferDisplayView.h"
#include "app/composition/SceneCollectionViewItem.h"
#include "app/composition/SceneImagePixmap.h"
#include "app/model/shared/RunOnMain.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/QtRunOnMain.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/core/Log.h"

namespace sorven::composition {

namespace {

ScenesDrawerModel::Environment modelEnvironment(const std::shared_ptr<CompositionEnvironment>& e) {
    ScenesDrawerModel::Environment m;
    m.currentTimeline = e->currentTimeline;
    // An environment without a timelineState gets one that answers live, so the model has a state
    // function to call in either case.
    m.state = e->timelineState ? e->timelineState : [] { return TimelineState::live; };
    m.playerClipID = e->playerClipID;
    m.isSkimming = e->isSkimming;
    m.main = e->main;
    m.screens = e->screens;
    return m;
}

}  // namespace

// The model reads the member environment_, because the parameter has been moved from by then. This
// relies on environment_ being declared before model_ in the header; swapping the two would hand
// the model an unset pointer.
ScenesDrawerView::ScenesDrawerView(std::shared_ptr<CompositionEnvironment> environment, QWidget* parent)
    : CustomView(parent), environment_(std::move(environment)), model_(modelEnvironment(environment_)) {}

// Ends the poll and the subscriptions while the members are still whole. The weak pointers in
// their callbacks go null only in the Qt base class's destructor, after model_ and the other
// members are gone, so they would not be enough alone.
ScenesDrawerView::~ScenesDrawerView() {
    screenIconTimer_.cancel();
    cancellables_.cancelAll();
}

void ScenesDrawerView::buildContent() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(style::toQMargins(style::scenesDrawer.margins));
    collectionView_ = make<ui::CollectionStrip>(this);
    collectionView_->setObjectName("collectionView");
    layout->addWidget(collectionView_);
    // The strip is what takes the keyboard when the main view focuses it.
    setFocusProxy(collectionView_);
}

void ScenesDrawerView::setupView() {
    CustomView::setupView();
    collectionView_->setDataSource(this);
    collectionView_->setSpacing(ScenesDrawerModel::tileSpacing);
    Executor* main = environment_->main;
    // Without an executor the strip still shows and selects scenes, but nothing polls the icons or
    // follows the timeline and the player.
    if (!main) return;
    QPointer<ScenesDrawerView> weak(this);
    screenIconTimer_ = Timer::repeating(*main, screenIconInterval, [weak] {
        if (weak) weak->refreshScreenIcons();
    });
    // Stored by the time the main loop runs this.
    cancellables_.insert(environment_->timelineStates.receiveOn(*main).sink([weak](const TimelineState& state) {
        // The model says whether the new state changes what the strip shows; otherwise the tiles
        // are left as they are.
        if (weak && weak->model_.stateChanged(state)) weak->reloadScenes();
    }));
    // Announced before the player stores it: the comparison with the stored
    // id happens here, the rest on the main loop.
    cancellables_.insert(environment_->playerClipIDs.sink(
        [weak, rules = model_.environment(), main](const std::optional<UuidBytes>& clipID) {
            // Runs wherever the player announces the clip, so it uses the captured copy of the
            // model's environment and leaves the view untouched. The id is dereferenced below
            // without a check, so isNewClip has to answer false for an empty one.
            if (!ScenesDrawerModel::isNewClip(rules, clipID)) return;
            runOnMain(
                main, weak,
                [id = *clipID](ScenesDrawerView& strip) {
                    if (strip.model_.showClip(id)) strip.reloadScenes();
                },
                MainHop::alwaysPost);
        }));
}

// Tiles receive the delegate in item(), so those already made keep the earlier one until a reload
// passes them through there again.
void ScenesDrawerView::setDelegate(std::weak_ptr<ScenesDrawerDelegate> delegate) { delegate_ = std::move(delegate); }

QSize ScenesDrawerView::itemSize(IndexPath) { return {ScenesDrawerModel::tileWidth, ScenesDrawerModel::tileHeight}; }

// The gap is the header of the new-scene section, which sets that tile apart from the scenes; the
// scenes section starts without one.
int ScenesDrawerView::headerWidth(int section) {
    return section == ScenesDrawerModel::newSceneSection ? ScenesDrawerModel::newSceneGap : 0;
}

// A null reusable, or one of another class, fails the cast and a new tile is made. A recycled tile
// may still carry another scene's state, so scene, enabling, selection and delegate are all set
// again.
QWidget* ScenesDrawerView::item(IndexPath path, QWidget* reusable) {
    auto* tile = qobject_cast<SceneCollectionViewItem*>(reusable);
    if (!tile) tile = make<SceneCollectionViewItem>(environment_);
    const auto shown = model_.tile(path);
    tile->configure(shown.scene);
    tile->setEnabled(shown.enabled);
    tile->setItemSelected(shown.selected);
    tile->setDelegate(delegate_);
    return tile;
}

SceneCollectionViewItem* ScenesDrawerView::tile(IndexPath path) const {
    return qobject_cast<SceneCollectionViewItem*>(collectionView_->itemAt(path));
}

void ScenesDrawerView::reloadScenes() {
    collectionView_->reloadData();
    // Selected after the reload, because the target is an index into the new contents.
    collectionView_->selectItem(model_.selectionTarget());
    // A strip that was empty when it was first shown had no tile to measure, so a later reload
    // tries again.
    if (!reportedPreviewSize_ && isVisible()) reportPreviewSize();
}

// Refreshes one tile in place and leaves the rest of the strip alone. The scene is matched by id,
// so another object for the same scene is found too. Null entries are passed over but still count:
// in a list of A, null, B, scene B is item 2.
void ScenesDrawerView::reloadScene(const std::shared_ptr<Scene>& scene) {
    const auto timeline = environment_->currentTimeline ? environment_->currentTimeline() : nullptr;
    if (!scene || !timeline) return;
    const auto scenes = timeline->scenes();
    const auto found =
        std::find_if(scenes.begin(), scenes.end(), [&](const auto& s) { return s && s->id() == scene->id(); });
    if (found == scenes.end()) return;
    const int index = static_cast<int>(found - scenes.begin());
    if (auto* shown = tile({ScenesDrawerModel::scenesSection, index})) shown->configure(scene);
}

void ScenesDrawerView::showSources(const ClipPtr& clip) {
    model_.showSources(clip);
    reloadScenes();
}

void ScenesDrawerView::didSelect(IndexPath path) {
    const auto pick = model_.pick(path);
    switch (pick.kind) {
        case ScenesDrawerModel::Pick::Kind::nothing: return;
        case ScenesDrawerModel::Pick::Kind::selectScene:
            runOnMain(environment_->main, delegate_,
                      [scene = pick.scene](ScenesDrawerDelegate& d) { d.selectScene(scene); });
            return;
        case ScenesDrawerModel::Pick::Kind::swapClipSource:
            // The swap itself takes no delegate, yet it is tied to the delegate's life like the
            // other requests. Once that is gone, neither the swap nor the error message happens.
            if (delegate_.expired()) return;
            // The function and the pick are copied into the request, so it reads neither the view
            // nor its environment when it runs.
            if (environment_->swapClipSource)
                runOnMain(environment_->main, delegate_, [swap = environment_->swapClipSource, pick] {
                    swap(pick.scene->id(), pick.scene->title(), pick.clip);
                });
            else
                Log::error("No timeline to swap the clip's source to \"" + pick.scene->title() + "\"");
            return;
    }
}

// The presenter writes the new order and reloads the strip.
bool ScenesDrawerView::acceptDrop(const std::vector<IndexPath>& dragged, IndexPath target) {
    // No order means the model refuses the drop, and nothing is sent. True only says that the
    // request was handed over; the outcome of the move is not reported back here.
    auto order = model_.drop(dragged, target);
    if (!order) return false;
    runOnMain(environment_->main, delegate_,
              [order = std::move(*order)](ScenesDrawerDelegate& d) { d.moveScenes(order); });
    return true;
}

void ScenesDrawerView::refreshScreenIcons() {
    // The outer optional is empty when the strip has no tile for the item. The inner one is what
    // the tile shows: true or false for an icon with its source there or not, empty for no icon. A
    // tile without an icon thus returns a filled outer optional around an empty inner one.
    const auto changes = model_.screenIconChanges([this](int item) -> std::optional<std::optional<bool>> {
        auto* shown = tile({ScenesDrawerModel::scenesSection, item});
        if (!shown) return std::nullopt;
        return shown->iconScreenHasAvailableAppearance();
    });
    for (const auto& change : changes)
        if (auto* shown = tile({ScenesDrawerModel::scenesSection, change.item}))
            shown->showScreenIcon(change.available, change.icon);
}

void ScenesDrawerView::showEvent(QShowEvent* event) {
    CustomView::showEvent(event);
    if (!reportedPreviewSize_) reportPreviewSize();
}

// Measures the first scene's preview on behalf of all tiles. The flag is set only once there is
// both a tile and a receiver, so a failed attempt is repeated at the next show or reload; after a
// success the size is not sent again.
void ScenesDrawerView::reportPreviewSize() {
    auto* first = tile({ScenesDrawerModel::scenesSection, 0});
    if (!first || !environment_->setScenePreviewSize) return;
    reportedPreviewSize_ = true;
    const QSize size = first->sampleBufferDisplaySubView()->size();
    environment_->setScenePreviewSize({size.width(), size.height()});
}

}  // namespace sorven::composition
