/*
 * Answers the scenes strip's questions from the timeline, which it fetches anew for each call, so
 * no copy of the scene list can go stale. What it does keep is the selection: the live scene, the
 * pick awaiting an answer, and, while a clip is replayed, the clip's chosen source and the ids it
 * can switch to. A set source takes precedence over the live scene in tiles, reload targets and
 * picks. State and clip changes fill or clear the source pair, and their boolean results tell the
 * caller whether the strip must reload.
 */
#include "app/composition/model/ScenesDrawerModel.h"

#include <algorithm>
#include <set>

#include "kit/scenes/OverlayScreen.h"

namespace sorven::composition {

namespace {

// Scenes are compared by id, so two objects for one scene match. A null matches nothing, not even
// another null.
bool sameScene(const std::shared_ptr<Scene>& a, const std::shared_ptr<Scene>& b) {
    return a && b && a->id() == b->id();
}

}  // namespace

// mainThread_ reads the member, since the parameter has been moved from by then. This relies on
// environment_ being declared before mainThread_.
ScenesDrawerModel::ScenesDrawerModel(Environment environment)
    : environment_(std::move(environment)), mainThread_(environment_.main) {}

std::vector<std::shared_ptr<Scene>> ScenesDrawerModel::scenes() const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto timeline = environment_.currentTimeline ? environment_.currentTimeline() : nullptr;
    return timeline ? timeline->scenes() : std::vector<std::shared_ptr<Scene>>{};
}

int ScenesDrawerModel::numberOfItems(int section) const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (section == scenesSection) return static_cast<int>(scenes().size());
    if (section == newSceneSection) return environment_.state() == TimelineState::live ? 1 : 0;
    return 0;
}

ScenesDrawerModel::Tile ScenesDrawerModel::tile(IndexPath path) const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    Tile tile;
    if (path.section != scenesSection) return tile;
    const auto list = scenes();
    if (path.item < 0 || path.item >= static_cast<int>(list.size())) return tile;
    tile.scene = list[path.item];
    // A selected source hides the live selection entirely: if that source is not in the list, no
    // tile is selected.
    tile.selected =
        selectedSource_ ? sameScene(selectedSource_, tile.scene) : sameScene(selectedLiveScene_, tile.scene);
    // Without a list of sources every scene stays enabled.
    if (availableSources_)
        tile.enabled = std::find(availableSources_->begin(), availableSources_->end(), tile.scene->id()) !=
                       availableSources_->end();
    return tile;
}

std::optional<IndexPath> ScenesDrawerModel::selectionTarget() const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto& target = selectedSource_ ? selectedSource_ : selectedLiveScene_;
    const auto list = scenes();
    if (!target || list.empty()) return std::nullopt;
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& s) { return sameScene(s, target); });
    // A target that has left the timeline falls back to the first scene, which exists because an
    // empty list returned above.
    return IndexPath{scenesSection, found == list.end() ? 0 : static_cast<int>(found - list.begin())};
}

std::optional<IndexPath> ScenesDrawerModel::proposeSelection(IndexPath proposed) const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (proposed.section != newSceneSection) return proposed;
    const int count = numberOfItems(scenesSection);
    if (count == 0) return std::nullopt;
    return IndexPath{scenesSection, count - 1};
}

void ScenesDrawerModel::setSelectedLiveScene(std::shared_ptr<Scene> scene) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    selectedLiveScene_ = std::move(scene);
    // Any selection answers the pending pick. If B stayed here after the selection moved on to A,
    // a later click on B would be swallowed.
    reportedPick_.reset();
}

ClipPtr ScenesDrawerModel::playerClip() const {
    const auto timeline = environment_.currentTimeline ? environment_.currentTimeline() : nullptr;
    const auto id = environment_.playerClipID ? environment_.playerClipID() : std::nullopt;
    if (!timeline || !id) return nullptr;
    return timeline->clip(*id);
}

ScenesDrawerModel::Pick ScenesDrawerModel::pick(IndexPath picked) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (picked.section != scenesSection) return {};
    const auto list = scenes();
    if (picked.item < 0 || picked.item >= static_cast<int>(list.size())) return {};
    const auto& scene = list[picked.item];
    if (selectedSource_) {
        // The source changes here at once, so a second click on the same tile yields nothing. A
        // live pick instead waits in reportedPick_ for setSelectedLiveScene.
        if (auto clip = playerClip()) {
            if (sameScene(scene, selectedSource_)) return {};
            selectedSource_ = scene;
            return {Pick::Kind::swapClipSource, scene, std::move(clip)};
        }
        // The replayed clip is gone: the pick switches the live scene.
    }
    // The presenter selects the scene and then tells the strip; until it
    // does, a second click on the same tile is not reported again.
    if (sameScene(scene, selectedLiveScene_) || sameScene(scene, reportedPick_)) return {};
    reportedPick_ = scene;
    return {Pick::Kind::selectScene, scene, nullptr};
}

bool ScenesDrawerModel::canDrag(const std::vector<IndexPath>& dragged) const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // Only the first path is examined; an empty drag is allowed.
    return dragged.empty() || dragged.front().section != newSceneSection;
}

std::optional<std::vector<std::shared_ptr<Scene>>> ScenesDrawerModel::drop(std::vector<IndexPath> dragged,
                                                                           IndexPath target) const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (target.section == newSceneSection) return std::nullopt;
    const auto timeline = environment_.currentTimeline ? environment_.currentTimeline() : nullptr;
    if (!timeline) return std::nullopt;
    auto list = timeline->scenes();
    // Each dragged scene once, in list order, whatever order the drag
    // reported: moving them one by one would shift the later ones' places.
    std::set<int> items;
    for (const auto& path : dragged)
        if (path.section == scenesSection && path.item >= 0 && path.item < static_cast<int>(list.size()))
            items.insert(path.item);
    // With no valid scene path left, the list is returned in its present order, which differs from
    // the empty result of a refused drop.
    if (!items.empty()) {
        std::vector<std::shared_ptr<Scene>> moved;
        // Erasing from the highest index down keeps the lower indices valid, and inserting at the
        // front restores ascending order. Dragging items 2 and 0 of A B C D to item 1 leaves B D
        // with A C moved, and gives B A C D: the target counts places in the shortened list.
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            moved.insert(moved.begin(), list[*it]);
            list.erase(list.begin() + *it);
        }
        // A drop after the last tile lies past the shortened list: the
        // block goes to its end.
        const int at = std::clamp(target.item, 0, static_cast<int>(list.size()));
        list.insert(list.begin() + at, moved.begin(), moved.end());
    }
    return list;
}

void ScenesDrawerModel::showSources(const ClipPtr& clip) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto timeline = environment_.currentTimeline ? environment_.currentTimeline() : nullptr;
    // A clip without a selected container leaves the previous sources untouched.
    if (!clip || !clip->selectedClipContainer()) return;
    const UuidBytes selected = clip->selectedClipContainer()->sceneID;
    selectedSource_ = timeline ? timeline->scene(selected) : nullptr;
    // The selected scene may occur again among the recorded ones; tile only tests membership, so a
    // repeat changes nothing there.
    std::vector<UuidBytes> sources{selected};
    for (const auto& container : clip->recordedClipContainers())
        if (container) sources.push_back(container->sceneID);
    availableSources_ = std::move(sources);
}

bool ScenesDrawerModel::stateChanged(TimelineState state) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    if (state == TimelineState::replaying) {
        // Replaying without a clip in the timeline keeps the old sources and asks for no reload.
        if (auto clip = playerClip()) {
            showSources(clip);
            return true;
        }
        return false;
    }
    // Every state but replaying ends source mode: all scenes become enabled and the selection
    // falls back to the live scene.
    availableSources_.reset();
    selectedSource_.reset();
    return true;
}

bool ScenesDrawerModel::clipIDWillChange(const std::optional<UuidBytes>& clipID) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    // isNewClip rejects an empty id, so the dereference is reached only with a value.
    return isNewClip(environment_, clipID) && showClip(*clipID);
}

bool ScenesDrawerModel::isNewClip(const Environment& environment, const std::optional<UuidBytes>& clipID) {
    if (environment.isSkimming && environment.isSkimming()) return false;
    if (!clipID) return false;
    // clipID holds a value here, so a player with no stored clip compares unequal and the clip
    // counts as new.
    return !(environment.playerClipID && environment.playerClipID() == clipID);
}

bool ScenesDrawerModel::showClip(const UuidBytes& clipID) {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    const auto timeline = environment_.currentTimeline ? environment_.currentTimeline() : nullptr;
    // Looks up the announced id, not playerClip(), which would still find the clip being replaced.
    const auto clip = timeline ? timeline->clip(clipID) : nullptr;
    if (!clip) return false;
    showSources(clip);
    return true;
}

std::vector<ScenesDrawerModel::ScreenIconChange> ScenesDrawerModel::screenIconChanges(
    const std::function<std::optional<std::optional<bool>>(int item)>& shown) const {
    SORVEN_DCHECK_RUN_ON(mainThread_);
    std::vector<ScreenIconChange> changes;
    const auto list = scenes();
    const auto& screens = environment_.screens ? *environment_.screens : DisplaysAndWindowsBrowsing::none();
    for (int item = 0; item < static_cast<int>(list.size()); ++item) {
        const auto showing = shown(item);
        if (!showing) continue;
        const auto& scene = list[item];
        const auto layer = scene->baseLayer();
        const auto* screen = layer ? layer->screenLayer() : nullptr;
        if (!screen || !*screen) {
            // A tile that showed a screen scene before.
            if (*showing) changes.push_back({item, std::nullopt, nullptr});
            continue;
        }
        const bool available = (*screen)->isSourceAvailable(screens);
        // A tile that shows no icon yet holds an empty optional, which equals neither true nor
        // false, so it gets a change either way. The icon is fetched only for tiles that change.
        if (*showing == available) continue;
        changes.push_back({item, available, (*screen)->getIcon(screens)});
    }
    return changes;
}

}  // namespace sorven::composition
