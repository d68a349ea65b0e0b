// The rules of the scenes strip without its widgets: which tiles it shows
// (the project's scenes, then the new-scene tile while live), which one is
// selected and which are enabled, what a pick does in live and in
// clip-source mode, how a drop reorders the scene list, and which screen
// icons the once-a-second poll flips.
//
// It reads the project through its environment on every call and writes
// nothing: a pick and a drop's new order go to the presenter, which alone
// writes the project's scenes and current scene and then tells the strip
// which scene is selected. Main loop only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/composition/model/IndexPath.h"
#include "app/model/shared/MainThread.h"
#include "kit/platform/Uuid.h"
#include "kit/scenes/SceneImages.h"
#include "kit/timeline/Clip.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/Timeline.h"

namespace sorven::composition {

class ScenesDrawerModel {
public:
    static constexpr int scenesSection = 0;
    static constexpr int newSceneSection = 1;
    static constexpr int tileWidth = 130;
    static constexpr int tileHeight = 98;
    static constexpr int tileSpacing = 6;
    // The gap before the new-scene tile.
    static constexpr int newSceneGap = 6;

    struct Environment {
        std::function<std::shared_ptr<Timeline>()> currentTimeline;
        std::function<TimelineState()> state;
        // The player's clip as stored now (while a new one is announced,
        // still the old one).
        std::function<std::optional<UuidBytes>()> playerClipID;
        std::function<bool()> isSkimming;
        // The loop the strip runs on; the model is made on its GUI thread.
        Executor* main = nullptr;
        // Where a screen scene's source is looked up; null: nothing is
        // shareable.
        const DisplaysAndWindowsBrowsing* screens = nullptr;
    };

    struct Tile {
        // None for the new-scene tile.
        std::shared_ptr<Scene> scene;
        bool selected = false;
        bool enabled = true;
    };

    // What a pick asks of the presenter or the timeline.
    struct Pick {
        enum class Kind { nothing, selectScene, swapClipSource };
        Kind kind = Kind::nothing;
        std::shared_ptr<Scene> scene;
        ClipPtr clip;
    };

    struct ScreenIconChange {
        int item = 0;
        // Nothing: the scene shares no screen, and its tile shows no icon.
        std::optional<bool> available;
        SceneImages::ImagePtr icon;
    };

    explicit ScenesDrawerModel(Environment environment);

    std::vector<std::shared_ptr<Scene>> scenes() const;
    int numberOfItems(int section) const;
    Tile tile(IndexPath path) const;
    // The tile a reload selects, when a target is known.
    std::optional<IndexPath> selectionTarget() const;
    // The new-scene tile is never selected: the last scene is, instead.
    std::optional<IndexPath> proposeSelection(IndexPath proposed) const;
    Pick pick(IndexPath picked);

    bool canDrag(const std::vector<IndexPath>& dragged) const;
    // The project's scenes with the dragged ones (in ascending order, as
    // one block) moved so the block starts at `target`'s item, clamped to
    // the end of the list; nothing for a drop on the new-scene section.
    std::optional<std::vector<std::shared_ptr<Scene>>> drop(std::vector<IndexPath> dragged, IndexPath target) const;

    void showSources(const ClipPtr& clip);
    // After a state was stored: true when the strip must reload.
    bool stateChanged(TimelineState state);
    // Before the player stores a new clip id: true when the strip must reload.
    bool clipIDWillChange(const std::optional<UuidBytes>& clipID);
    // The part of the above that reads only the environment, so it may run
    // on the player's thread as the new id is announced: whether it names
    // another clip than the stored one, while not skimming.
    static bool isNewClip(const Environment& environment, const std::optional<UuidBytes>& clipID);
    // Any thread: the environment is set once, at construction.
    const Environment& environment() const { return environment_; }
    // The rest, on the main loop: shows that clip's sources when the
    // project holds it.
    bool showClip(const UuidBytes& clipID);

    // The screen icons to change, given what each shown tile of the scenes
    // section shows now (`shown(item)`: nothing when that tile is not
    // shown; else the availability it shows, when any): a screen scene's
    // tile shows whether its source is there now, any other tile none.
    std::vector<ScreenIconChange> screenIconChanges(
        const std::function<std::optional<std::optional<bool>>(int item)>& shown) const;

    const std::shared_ptr<Scene>& selectedLiveScene() const { return selectedLiveScene_; }
    // The presenter's selection: the only writer of the live scene shown as
    // selected is the presenter, through the strip.
    void setSelectedLiveScene(std::shared_ptr<Scene> scene);
    const std::shared_ptr<Scene>& selectedSource() const { return selectedSource_; }
    const std::optional<std::vector<UuidBytes>>& availableSources() const { return availableSources_; }

private:
    ClipPtr playerClip() const;

    Environment environment_;
    MainThread mainThread_;
    std::shared_ptr<Scene> selectedLiveScene_;
    // The scene last reported as picked, until the presenter's selection comes.
    std::shared_ptr<Scene> reportedPick_;
    std::shared_ptr<Scene> selectedSource_;
    std::optional<std::vector<UuidBytes>> availableSources_;
};

}  // namespace sorven::composition
