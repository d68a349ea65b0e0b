// The screen-share drawer's rules on a virtual clock: the sections, the
// rebuild 0.25 s after a change, the tile and the one notice for a missing
// source, and following a window re-created under a new number.
#include <gtest/gtest.h>

#include <map>

#include "app/composition/editors/model/OverlayScreenSharePresenter.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/reactive/Published.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"

namespace sorven::editors {
namespace {

using Source = ScreenCaptureSessionInputType;

// Two published values that a test sets by hand drive the presenter, so no scene or desktop is
// needed. The current source and the last value of its publisher come from the same field and
// cannot disagree.
class FakeInteractor final : public OverlayScreenShareInteractorInput {
public:
    Source currentSceneScreenOverlaySource() const override { return source.get(); }
    AnyPublisher<Source> currentSceneScreenOverlaySourcePublisher() const override { return source.publisher(); }
    AnyPublisher<DisplaysAndWindows> displaysAndWindowsPublisher() const override { return lists.publisher(); }
    // Only the presence of a publisher matters to these tests: nullopt for no source, otherwise a
    // default-constructed one that no test reads frames from.
    std::optional<AnyPublisher<SampleBuffer>> videoOutputPublisher(const Source& s) const override {
        if (s.isNone()) return std::nullopt;
        return AnyPublisher<SampleBuffer>();
    }
    void setShouldRunAllScreenSessions(bool run) override { runAll.push_back(run); }
    // An unknown number gives nullopt, while a number mapped to "" gives the empty string. The
    // presenter has to fall back to the display's place in both cases.
    std::optional<std::string> displayName(std::uint32_t id) const override {
        if (auto found = names.find(id); found != names.end()) return found->second;
        return std::nullopt;
    }

    std::map<std::uint32_t, std::string> names;
    Published<Source> source{Source::none()};
    Published<DisplaysAndWindows> lists{DisplaysAndWindows{}};
    // Holds each call in order since construction, so calls made during SetUp count as well.
    std::vector<bool> runAll;
};

// Records what the presenter asks for and does nothing more. A selection is not written back to
// the interactor's source, so after a pick the presenter still sees the old source until the test
// sets a new one.
class FakeDelegate final : public OverlayScreenShareDelegate {
public:
    void selectScreenSource(const Source& source) override { selected.push_back(source); }
    void screenShareDrawerDidClose() override { ++closed; }
    void show(const ToastNotice& toast) override { toasts.push_back(toast); }
    std::vector<Source> selected;
    std::vector<ToastNotice> toasts;
    int closed = 0;
};

class FakeView final : public OverlayScreenShareViewProtocol {
public:
    void reloadData() override { ++reloads; }
    void select(const Source& source) override { selections.push_back(source); }
    int reloads = 0;
    std::vector<Source> selections;
};

// Name and owner are optional because a window lacking either one gets no tile. The origin is
// always 0,0; tests vary only the size.
WindowRecord window(std::uint32_t id, std::optional<std::string> name, std::optional<std::string> owner,
                    double width = 800, double height = 600) {
    WindowRecord::Fields f;
    f.id = id;
    f.name = std::move(name);
    f.ownerName = std::move(owner);
    f.bounds = {0, 0, width, height};
    return WindowRecord(f);
}

// Reduces the sections to their labels, keeping the order of sections and items. An empty section
// would show up as an empty inner list, so comparing the result also proves that none was added.
std::vector<std::vector<std::string>> labels(const ScreenShareSections& sections) {
    std::vector<std::vector<std::string>> out;
    for (const auto& section : sections) {
        out.emplace_back();
        for (const auto& item : section) out.back().push_back(item.label);
    }
    return out;
}

class ScreenShareDrawerRules : public testing::Test {
protected:
    // View and delegate are attached before viewDidLoad, so whatever loading starts finds both in
    // place. The clock is not advanced here, which leaves each test to decide when the first
    // rebuild happens.
    void SetUp() override {
        presenter->setView(view);
        presenter->setDelegate(delegate);
        presenter->viewDidLoad();
    }
    // Lets the rebuild's debounce run out.
    void settle() { clock.advance(std::chrono::milliseconds(300)); }

    // Declared ahead of the presenter, whose constructor takes it. Members are destroyed in
    // reverse order, so the fixture lets go of the presenter while the clock still exists.
    VirtualExecutor clock;
    std::shared_ptr<FakeInteractor> interactor = std::make_shared<FakeInteractor>();
    std::shared_ptr<FakeDelegate> delegate = std::make_shared<FakeDelegate>();
    std::shared_ptr<FakeView> view = std::make_shared<FakeView>();
    std::shared_ptr<OverlayScreenSharePresenter> presenter =
        std::make_shared<OverlayScreenSharePresenter>(interactor, clock);
};

TEST_F(ScreenShareDrawerRules, SectionsAreRebuiltAQuarterSecondAfterTheLastChange) {
    interactor->source.set(Source::display(1));
    interactor->lists.set({{1, 2},
                           {window(3, "Terminal", "xterm"), window(5, std::nullopt, "xterm"),
                            window(6, "Orphan", std::nullopt), window(9, "Editor", "code")}});
    // 200 ms is short of the 250 ms delay, so nothing is built yet. settle() then takes the clock
    // to 500 ms, past the rebuild.
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(presenter->dataSource().empty());
    settle();
    // Window 5 has no name and window 6 no owner, so both are dropped; 3 and 9 remain.
    EXPECT_EQ(labels(presenter->dataSource()),
              (std::vector<std::vector<std::string>>{{"No screen"}, {"Screen 1", "Screen 2"}, {"Terminal", "Editor"}}));
    // The source and the lists changed separately, yet the view reloads once: both changes fell
    // within one delay.
    EXPECT_EQ(view->reloads, 1);
    ASSERT_EQ(view->selections.size(), 1u);
    EXPECT_EQ(view->selections[0], Source::display(1));
    EXPECT_FALSE(presenter->dataSource()[0][0].sampleBufferPublisher);
    EXPECT_TRUE(presenter->dataSource()[1][0].sampleBufferPublisher);
    EXPECT_TRUE(delegate->toasts.empty());
}

TEST_F(ScreenShareDrawerRules, DisplaysAreNamedByTheirOutputElseByTheirPlaceNeverByTheServersNumber) {
    // Output numbers as an X server gives them: large and not from 1.
    interactor->names = {{60, "screen"}, {75, ""}};
    interactor->lists.set({{60, 75, 61}, {}});
    settle();
    // 60 has a name and uses it. 75 has an empty name and 61 has none, so they take their places
    // in the list, 2 and 3.
    EXPECT_EQ(labels(presenter->dataSource())[1], (std::vector<std::string>{"screen", "Screen 2", "Screen 3"}));
    // The place is used for the label only. The item's source keeps the real number 61, which a
    // pick must pass on.
    EXPECT_EQ(presenter->dataSource()[1][2].source, Source::display(61));
}

TEST_F(ScreenShareDrawerRules, AMissingDisplayKeepsATileAndIsReportedOnce) {
    interactor->source.set(Source::display(2));
    interactor->lists.set({{1}, {}});
    settle();
    // The missing display leads its section and is labelled with its bare number, as it has no
    // place in the list. With no windows there is no third section.
    EXPECT_EQ(labels(presenter->dataSource()),
              (std::vector<std::vector<std::string>>{{"No screen"}, {"2", "Screen 1"}}));
    // The fake would hand out a publisher for display 2, so it is the presenter that leaves a
    // missing source without one.
    EXPECT_FALSE(presenter->dataSource()[1][0].sampleBufferPublisher);
    ASSERT_EQ(delegate->toasts.size(), 1u);
    EXPECT_EQ(delegate->toasts[0].title, "Display 2 is not available");
    EXPECT_EQ(delegate->toasts[0].icon, "Icon-Canvas-No-Screen");

    // Plugged in, then out again: the tile comes and goes, the notice does not repeat.
    interactor->lists.set({{1, 2}, {}});
    settle();
    EXPECT_EQ(labels(presenter->dataSource())[1], (std::vector<std::string>{"Screen 1", "Screen 2"}));
    interactor->lists.set({{1}, {}});
    settle();
    EXPECT_EQ(labels(presenter->dataSource())[1], (std::vector<std::string>{"2", "Screen 1"}));
    EXPECT_EQ(delegate->toasts.size(), 1u);
}

TEST_F(ScreenShareDrawerRules, AWindowReCreatedWithTheSameTitleAndOwnerIsFollowedSilently) {
    interactor->source.set(Source::window(7, "AcceptanceWin", "xterm", Rect::make(0, 0, 800, 600)));
    // Window 8 shares the title but not the owner and must be passed over. Window 11 matches on
    // both, and its different size does not count against it.
    interactor->lists.set({{}, {window(8, "AcceptanceWin", "other"), window(11, "AcceptanceWin", "xterm", 640, 480)}});
    settle();
    ASSERT_EQ(delegate->selected.size(), 1u);
    const auto* chosen = delegate->selected[0].asWindow();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id, 11u);
    // The bounds come from the new window's record, not from the 800x600 of the old source.
    EXPECT_EQ(chosen->bounds.size, (Size<double>{640, 480}));
    EXPECT_TRUE(delegate->toasts.empty());
    // Without displays their section is left out, so windows move up to index 1. The old window 7
    // gets no tile of its own, since a successor was found.
    EXPECT_EQ(labels(presenter->dataSource())[1], (std::vector<std::string>{"AcceptanceWin", "AcceptanceWin"}));
}

TEST_F(ScreenShareDrawerRules, AWindowGoneForGoodShowsItsNameAndOneNotice) {
    interactor->source.set(Source::window(7, "Slides", "viewer", Rect::make(0, 0, 800, 600)));
    interactor->lists.set({{1}, {}});
    settle();
    // The window list is empty, so the last section exists only for the missing window's tile.
    EXPECT_EQ(labels(presenter->dataSource()),
              (std::vector<std::vector<std::string>>{{"No screen"}, {"Screen 1"}, {"Slides"}}));
    ASSERT_EQ(delegate->toasts.size(), 1u);
    EXPECT_EQ(delegate->toasts[0].title, "Window Slides is not available");
    // The scene's source is left as it was; the presenter does not switch it to no screen.
    EXPECT_TRUE(delegate->selected.empty());
}

TEST_F(ScreenShareDrawerRules, PicksShowingAndHidingDriveTheDelegateAndTheSessions) {
    interactor->lists.set({{1}, {}});
    settle();
    presenter->didSelectItem(1, 0);
    // The sections here are "No screen" and "Screen 1", so section 5 and item 3 of section 0 are
    // both out of range. Such picks are ignored.
    presenter->didSelectItem(5, 0);
    presenter->didSelectItem(0, 3);
    ASSERT_EQ(delegate->selected.size(), 1u);
    EXPECT_EQ(delegate->selected[0], Source::display(1));

    presenter->didShowDrawer();
    EXPECT_TRUE(presenter->isOpen());
    // Starting to hide does not yet count as closed; isOpen() turns false only after the close
    // button's call.
    presenter->willHideDrawer();
    EXPECT_TRUE(presenter->isOpen());
    presenter->buttonCloseDrawerCicked();
    EXPECT_FALSE(presenter->isOpen());
    EXPECT_EQ(delegate->closed, 1);
    EXPECT_EQ(interactor->runAll, (std::vector<bool>{true, true, false}));
}

TEST(OverlayScreenShareInteractor, FollowsTheCurrentScenesScreenAndSortsWindowsById) {
    VirtualExecutor main;
    Published<std::shared_ptr<Timeline>> timelines{nullptr};
    Published<std::vector<std::uint32_t>> displays{{2, 1}};
    Published<std::vector<WindowRecord>> windows{{window(9, "B", "b"), window(3, "A", "a")}};
    // `listed` is left out here, and the lists come through without waiting for a first reading.
    OverlayScreenShareInteractor interactor({.currentTimeline = timelines.publisher(),
                                             .displays = displays.publisher(),
                                             .windows = windows.publisher(),
                                             .main = &main});
    std::vector<DisplaysAndWindows> lists;
    auto subscription = interactor.displaysAndWindowsPublisher().sink([&](const auto& l) { lists.push_back(l); });
    main.runPending();
    ASSERT_EQ(lists.size(), 1u);
    // Displays keep the order they were given in, since their place decides their label; only the
    // windows are sorted, 9 and 3 becoming 3 and 9.
    EXPECT_EQ(lists[0].first, (std::vector<std::uint32_t>{2, 1}));
    ASSERT_EQ(lists[0].second.size(), 2u);
    EXPECT_EQ(lists[0].second[0].id(), 3u);

    auto scene = Scene::make("Scene 1");
    // The timeline is null, so the scene is handed over directly, before it has a screen layer.
    // Both layer changes below must therefore be followed, and each is visible at once without
    // running the executor.
    interactor.observeBaseLayer(scene);
    const auto shared = Source::display(4);
    scene->setBaseLayer(Scene::Layer::screen(std::make_shared<OverlayScreen>(shared)));
    EXPECT_EQ(interactor.currentSceneScreenOverlaySource(), shared);
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>()));
    // A base layer that is not a screen counts as no source.
    EXPECT_TRUE(interactor.currentSceneScreenOverlaySource().isNone());
    EXPECT_FALSE(interactor.videoOutputPublisher(Source::none()));
}

// At start the desktop has not been read yet and its lists are empty: a
// scene sharing a window that is there must not be called missing on their
// word. The drawer is built from the first reading on.
TEST(OverlayScreenShareInteractor, TheDrawerWaitsForTheDesktopsFirstReadingBeforeCallingASourceMissing) {
    VirtualExecutor main;
    Published<std::shared_ptr<Timeline>> timelines{nullptr};
    Published<std::vector<std::uint32_t>> displays{{}};
    Published<std::vector<WindowRecord>> windows{{}};
    Published<bool> listed{false};
    auto interactor = std::make_shared<OverlayScreenShareInteractor>(
        OverlayScreenShareInteractor::Environment{.currentTimeline = timelines.publisher(),
                                                  .displays = displays.publisher(),
                                                  .windows = windows.publisher(),
                                                  .listed = listed.publisher(),
                                                  .main = &main});
    auto scene = Scene::make("Scene 1");
    interactor->observeBaseLayer(scene);
    scene->setBaseLayer(Scene::Layer::screen(
        std::make_shared<OverlayScreen>(Source::window(7, "Slides", "viewer", Rect::make(0, 0, 800, 600)))));
    // The presenter shares the interactor's executor, so one advance runs the deliveries and the
    // rebuild delay together.
    auto presenter = std::make_shared<OverlayScreenSharePresenter>(interactor, main);
    auto delegate = std::make_shared<FakeDelegate>();
    auto view = std::make_shared<FakeView>();
    presenter->setView(view);
    presenter->setDelegate(delegate);
    presenter->viewDidLoad();
    // A full second is well past the 250 ms delay, so an empty drawer here comes from waiting for
    // the reading and not from the debounce.
    main.advance(std::chrono::seconds(1));
    EXPECT_TRUE(delegate->toasts.empty());
    EXPECT_TRUE(presenter->dataSource().empty());
    EXPECT_EQ(view->reloads, 0);

    // The first reading lists the window: shown and selected, no notice.
    displays.set({1});
    windows.set({window(7, "Slides", "viewer")});
    // Set after both lists are filled, so the first reading to count already holds window 7.
    listed.set(true);
    main.advance(std::chrono::seconds(1));
    EXPECT_TRUE(delegate->toasts.empty());
    EXPECT_EQ(labels(presenter->dataSource()),
              (std::vector<std::vector<std::string>>{{"No screen"}, {"Screen 1"}, {"Slides"}}));

    // Closed later: now it is missing, and said so once.
    windows.set({});
    // `listed` stays true, so an empty window list is now taken at its word and window 7 counts as
    // gone.
    main.advance(std::chrono::seconds(1));
    ASSERT_EQ(delegate->toasts.size(), 1u);
    EXPECT_EQ(delegate->toasts[0].title, "Window Slides is not available");
}

}  // namespace
}  // namespace sorven::editors
