// The scenes strip's rules, headless: the new-scene tile, picks in live and
// clip-source mode, drops, mode switches and the screen-icon poll.
#include <gtest/gtest.h>

#include "app/composition/model/ScenesDrawerModel.h"
#include "kit/platform/MainLoop.h"
#include "kit/scenes/DisplaysAndWindowsBrowsing.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "tests/support/TestSupport.h"

namespace sorven::composition {
namespace {

struct Harness {
    std::shared_ptr<Timeline> timeline = project();
    TimelineState state = TimelineState::live;
    std::optional<UuidBytes> clipID;
    bool skimming = false;
    const DisplaysAndWindowsBrowsing* screens = nullptr;
    ScenesDrawerModel model{environment()};

    static std::shared_ptr<Timeline> project() {
        test::configureConstantsForTests();
        return Timeline::make(ProjectContext::standalone(MediaLibrary::shared()));
    }
    explicit Harness(const DisplaysAndWindowsBrowsing* shown = nullptr) : screens(shown), model(environment()) {
        std::vector<std::shared_ptr<Scene>> scenes;
        for (const char* title : {"A", "B", "C", "D"}) scenes.push_back(Scene::make(title));
        timeline->setScenes(scenes);
        model.setSelectedLiveScene(scenes[0]);
    }
    ScenesDrawerModel::Environment environment() {
        ScenesDrawerModel::Environment e;
        e.screens = screens;
        e.currentTimeline = [this] { return timeline; };
        e.state = [this] { return state; };
        e.playerClipID = [this] { return clipID; };
        e.isSkimming = [this] { return skimming; };
        e.main = &MainLoop::shared();
        return e;
    }
    std::shared_ptr<Scene> scene(int i) const { return timeline->scenes()[i]; }
    std::string order() const {
        std::string titles;
        for (const auto& s : timeline->scenes()) titles += s->title();
        return titles;
    }
    // A clip of scene `shown` holding recordings of `recorded`, added to the project.
    ClipPtr addClip(int shown, std::vector<int> recorded) {
        std::vector<ClipContainerPtr> containers;
        for (int i : recorded) containers.push_back(std::make_shared<ClipContainer>(scene(i)->id(), "take.mov"));
        auto clip =
            std::make_shared<Clip>(scene(shown)->id(), false, "take", MediaTime(), MediaTime(), "take.mov", containers);
        auto clips = timeline->clips();
        clips.push_back(clip);
        timeline->setClips(clips);
        return clip;
    }
};

TEST(ScenesDrawerModel, NewSceneTileIsThereOnlyWhileLive) {
    Harness h;
    for (auto [state, tiles] : {std::pair{TimelineState::live, 1}, std::pair{TimelineState::recording, 0},
                                std::pair{TimelineState::replaying, 0}}) {
        h.state = state;
        EXPECT_EQ(h.model.numberOfItems(ScenesDrawerModel::newSceneSection), tiles) << int(state);
        EXPECT_EQ(h.model.numberOfItems(ScenesDrawerModel::scenesSection), 4);
    }
    // Any selection of the new-scene tile selects the last scene instead.
    h.state = TimelineState::live;
    EXPECT_EQ(h.model.proposeSelection({1, 0}), (IndexPath{0, 3}));
    EXPECT_EQ(h.model.proposeSelection({0, 2}), (IndexPath{0, 2}));
}

TEST(ScenesDrawerModel, LivePickSwitchesOnlyToAnotherScene) {
    Harness h;
    EXPECT_EQ(h.model.pick({0, 0}).kind, ScenesDrawerModel::Pick::Kind::nothing);
    const auto pick = h.model.pick({0, 2});
    EXPECT_EQ(pick.kind, ScenesDrawerModel::Pick::Kind::selectScene);
    EXPECT_EQ(pick.scene, h.scene(2));
    // The pick is only reported: the selection stays the presenter's, and
    // the same pick is not reported twice while the presenter has not answered.
    EXPECT_EQ(h.model.selectedLiveScene(), h.scene(0));
    EXPECT_EQ(h.model.pick({0, 2}).kind, ScenesDrawerModel::Pick::Kind::nothing);
    EXPECT_EQ(h.model.pick({1, 0}).kind, ScenesDrawerModel::Pick::Kind::nothing);
    EXPECT_EQ(h.model.pick({0, 9}).kind, ScenesDrawerModel::Pick::Kind::nothing);
    // Once the presenter selected it, another scene is reported again.
    h.model.setSelectedLiveScene(h.scene(2));
    EXPECT_TRUE(h.model.tile({0, 2}).selected);
    EXPECT_EQ(h.model.pick({0, 2}).kind, ScenesDrawerModel::Pick::Kind::nothing);
    EXPECT_EQ(h.model.pick({0, 1}).kind, ScenesDrawerModel::Pick::Kind::selectScene);
}

TEST(ScenesDrawerModel, ClipSourcePickSwapsAndFallsBackToALivePickWithoutAClip) {
    Harness h;
    const auto clip = h.addClip(1, {1, 3});
    h.state = TimelineState::replaying;
    h.clipID = clip->id();
    ASSERT_TRUE(h.model.stateChanged(TimelineState::replaying));
    EXPECT_EQ(h.model.selectedSource(), h.scene(1));
    EXPECT_EQ(h.model.availableSources(),
              (std::vector<UuidBytes>{h.scene(1)->id(), h.scene(1)->id(), h.scene(3)->id()}));
    EXPECT_EQ(h.model.selectionTarget(), (IndexPath{0, 1}));
    EXPECT_TRUE(h.model.tile({0, 3}).enabled);
    EXPECT_FALSE(h.model.tile({0, 2}).enabled);
    EXPECT_TRUE(h.model.tile({0, 1}).selected);
    EXPECT_FALSE(h.model.tile({0, 0}).selected);

    // The clip's current source again: nothing.
    EXPECT_EQ(h.model.pick({0, 1}).kind, ScenesDrawerModel::Pick::Kind::nothing);
    const auto swap = h.model.pick({0, 3});
    EXPECT_EQ(swap.kind, ScenesDrawerModel::Pick::Kind::swapClipSource);
    EXPECT_EQ(swap.scene, h.scene(3));
    EXPECT_EQ(swap.clip, clip);
    EXPECT_EQ(h.model.selectedSource(), h.scene(3));

    // The player lost its clip: the pick switches the live scene.
    h.clipID.reset();
    const auto live = h.model.pick({0, 2});
    EXPECT_EQ(live.kind, ScenesDrawerModel::Pick::Kind::selectScene);
    h.model.setSelectedLiveScene(live.scene);

    // Back to live: every tile enabled, the live scene selected.
    h.state = TimelineState::live;
    EXPECT_TRUE(h.model.stateChanged(TimelineState::live));
    EXPECT_FALSE(h.model.availableSources());
    EXPECT_TRUE(h.model.tile({0, 2}).selected);
    EXPECT_TRUE(h.model.tile({0, 0}).enabled);
}

TEST(ScenesDrawerModel, ReplayingWithoutAClipOfTheProjectKeepsLiveMode) {
    Harness h;
    h.clipID = makeUuidBytes();
    EXPECT_FALSE(h.model.stateChanged(TimelineState::replaying));
    EXPECT_FALSE(h.model.selectedSource());
}

TEST(ScenesDrawerModel, ClipAnnouncementsShowSourcesOnlyForANewClipWhileNotSkimming) {
    Harness h;
    const auto first = h.addClip(0, {0});
    const auto second = h.addClip(2, {2});
    h.clipID = first->id();
    EXPECT_FALSE(h.model.clipIDWillChange(first->id()));  // the stored one
    EXPECT_FALSE(h.model.clipIDWillChange(std::nullopt));
    EXPECT_FALSE(h.model.clipIDWillChange(makeUuidBytes()));  // not in the project
    h.skimming = true;
    EXPECT_FALSE(h.model.clipIDWillChange(second->id()));
    h.skimming = false;
    EXPECT_TRUE(h.model.clipIDWillChange(second->id()));
    EXPECT_EQ(h.model.selectedSource(), h.scene(2));
}

TEST(ScenesDrawerModel, DropsGiveTheNewOrder) {
    struct Case {
        std::vector<IndexPath> dragged;
        IndexPath target;
        bool taken;
        const char* order;
    };
    const Case cases[] = {
        {{{0, 0}}, {0, 2}, true, "BCAD"},
        {{{0, 3}}, {0, 0}, true, "DABC"},
        // After the last tile: the list is one shorter once the scene is out.
        {{{0, 1}}, {0, 4}, true, "ACDB"},
        // Several scenes move as one block in list order, whatever order the drag gave.
        {{{0, 3}, {0, 0}}, {0, 1}, true, "BADC"},
        {{{0, 1}}, {1, 0}, false, "ABCD"},
        // A drag from elsewhere moves nothing and is still taken.
        {{}, {0, 1}, true, "ABCD"},
    };
    for (const auto& c : cases) {
        Harness h;
        const auto live = h.model.selectedLiveScene();
        const auto order = h.model.drop(c.dragged, c.target);
        EXPECT_EQ(order.has_value(), c.taken);
        std::string titles;
        for (const auto& s : order.value_or(h.timeline->scenes())) titles += s->title();
        EXPECT_EQ(titles, c.order);
        EXPECT_EQ(h.order(), "ABCD") << "the model writes nothing";
        EXPECT_EQ(h.model.selectedLiveScene(), live);
    }
    Harness h;
    EXPECT_FALSE(h.model.canDrag({{1, 0}}));
    EXPECT_TRUE(h.model.canDrag({{0, 1}}));
    EXPECT_TRUE(h.model.canDrag({}));
}

class FixedScreens final : public DisplaysAndWindowsBrowsing {
public:
    std::vector<std::uint32_t> displays() const override { return displayIDs; }
    std::vector<std::optional<std::uint32_t>> windowIDs() const override { return {}; }
    std::vector<std::uint32_t> displayIDs;
};

TEST(ScenesDrawerModel, ScreenIconsFollowAScreenBaseLayerAndLeaveEveryOtherTile) {
    FixedScreens screens;
    Harness h(&screens);
    // 0: a screen base layer, as sharing a screen makes it; 1: a screen base
    // layer with nothing picked; 2: a camera base layer with a screen overlay.
    h.scene(0)->setBaseLayer(
        Scene::Layer::screen(std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::display(7))));
    h.scene(1)->setBaseLayer(Scene::Layer::screen(std::make_shared<OverlayScreen>()));
    h.scene(2)->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>()));
    h.scene(2)->appendOverlay(std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::display(7)));

    std::map<int, std::optional<bool>> shown{{0, std::nullopt}, {1, std::nullopt}, {2, std::nullopt}};
    auto poll = [&] {
        auto changes = h.model.screenIconChanges([&](int item) -> std::optional<std::optional<bool>> {
            if (!shown.count(item)) return std::nullopt;
            return shown[item];
        });
        for (const auto& change : changes) shown[change.item] = change.available;
        return changes;
    };

    screens.displayIDs = {7};
    auto changes = poll();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].item, 0);
    EXPECT_EQ(changes[0].available, true);
    EXPECT_EQ(changes[0].icon, OverlayScreen().type().iconOn());
    EXPECT_EQ(changes[1].item, 1);
    EXPECT_EQ(changes[1].available, false);
    EXPECT_EQ(changes[1].icon, OverlayScreen().type().iconOff());
    EXPECT_EQ(shown[2], std::nullopt) << "a camera scene's tile shows no screen icon";
    EXPECT_TRUE(poll().empty());  // unchanged availability: nothing to do

    screens.displayIDs = {};
    changes = poll();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].available, false);

    // The scene shares no screen any more: its tile's icon goes.
    h.scene(0)->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>()));
    changes = poll();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].item, 0);
    EXPECT_EQ(changes[0].available, std::nullopt);

    // A tile that is not shown is skipped.
    shown.erase(1);
    screens.displayIDs = {7};
    EXPECT_TRUE(poll().empty());
}

}  // namespace
}  // namespace sorven::composition
