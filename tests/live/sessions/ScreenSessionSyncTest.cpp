// The screen side of the capture-session manager on a virtual main loop:
// which displays and windows get sessions, their states and rates, the
// duplicate test, project switches, and the legacy form.
#include <gtest/gtest.h>

#include <functional>

#include "ManagerFixture.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using test::display;
using test::ManagerFixture;
using test::screenScene;
using test::window;

// Follows displays, windows and scenes through the manager to the state of the recording sessions.
// Published content and scene lists form snapshots; once the debounce has passed, a snapshot that
// is no duplicate of the previous one makes, repoints or drops sessions. Scenes decide which
// sources run at the standard rate, and the drawer switch decides whether the rest idle or stop.
// Content and scene-list changes therefore need the virtual clock advanced, while drawer calls are
// checked at once.
[[maybe_unused]] const bool syncConstantsConfigured = (test::configureConstantsForTests(), true);

const auto kDisplay1 = ScreenCaptureSessionInputType::display(1);
const auto kDisplay2 = ScreenCaptureSessionInputType::display(2);

TEST(ScreenSnapshotTest, DuplicateTest) {
    // Two empty scenes are told apart by identity alone, which is what the rows about added and
    // reordered scenes rely on.
    auto a = Scene::make(), b = Scene::make();
    using test::content;
    struct Case {
        const char* what;
        ScreenSnapshot previous, next;
        bool duplicate;
    };
    // Windows and displays follow different rules. A window counts when it is new or its size or
    // title changed, so {10, 11} to {11} is a duplicate but {10} to {10, 11} is not. Position is
    // ignored: x from 0 to 50 is a duplicate, width from 400 to 401 is not. Displays must match in
    // number and order. Absent content and empty content differ.
    const Case cases[] = {
        {"same",
         {content({display(1)}, {window(10, "w")}), {a}},
         {content({display(1)}, {window(10, "w")}), {a}},
         true},
        {"window moved",
         {content({}, {window(10, "w")}), {}},
         {content({}, {window(10, "w", 400, 300, 50)}), {}},
         true},
        {"window resized", {content({}, {window(10, "w")}), {}}, {content({}, {window(10, "w", 401, 300)}), {}}, false},
        {"window taller", {content({}, {window(10, "w")}), {}}, {content({}, {window(10, "w", 400, 299)}), {}}, false},
        {"window retitled", {content({}, {window(10, "w")}), {}}, {content({}, {window(10, "v")}), {}}, false},
        {"title lost", {content({}, {window(10, "w")}), {}}, {content({}, {window(10, std::nullopt)}), {}}, false},
        {"no title both", {content({}, {window(10, {})}), {}}, {content({}, {window(10, {})}), {}}, true},
        {"window new",
         {content({}, {window(10, "w")}), {}},
         {content({}, {window(10, "w"), window(11, "x")}), {}},
         false},
        {"windows only vanished",
         {content({display(1)}, {window(10, "w"), window(11, "x")}), {}},
         {content({display(1)}, {window(11, "x")}), {}},
         true},
        {"display added", {content({display(1)}, {}), {}}, {content({display(1), display(2)}, {}), {}}, false},
        {"display order",
         {content({display(1), display(2)}, {}), {}},
         {content({display(2), display(1)}, {}), {}},
         false},
        {"both absent", {{}, {a}}, {{}, {a}}, true},
        {"content appears", {{}, {}}, {content({}, {}), {}}, false},
        {"content goes", {content({}, {}), {}}, {{}, {}}, false},
        {"window with no previous content", {{}, {}}, {content({}, {window(10, "w")}), {}}, false},
        {"scene added", {content({}, {}), {a}}, {content({}, {}), {a, b}}, false},
        {"scenes reordered", {content({}, {}), {a, b}}, {content({}, {}), {b, a}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ScreenSnapshot::isDuplicate(c.previous, c.next), c.duplicate) << c.what;
    // A change inside a scene is not a change of the list.
    a->setBaseLayer(Scene::Layer::screen(std::make_shared<OverlayScreen>(kDisplay1)));
    EXPECT_TRUE(ScreenSnapshot::isDuplicate({content({}, {}), {a}}, {content({}, {}), {a}}));
}

// Two displays and two windows, the first display a scene's base layer;
// then what the drawer and the user do; then the state of each source.
TEST(ScreenSessionSyncTest, StatesFollowTheBaseLayersAndTheDrawer) {
    // act runs on a fixture that has already settled with the starting content; expected names
    // just the sources that matter to the row.
    struct Case {
        const char* what;
        std::function<void(ManagerFixture&)> act;
        std::map<std::string, std::string> expected;
    };
    const Case cases[] = {
        {"drawer closed",
         [](ManagerFixture&) {},
         {{"display_1", "standard"}, {"display_2", "stopped"}, {"window_10", "stopped"}, {"window_11", "absent"}}},
        {"drawer open",
         [](ManagerFixture& f) { f.manager->updateShouldRunAllScreenSessions(true); },
         {{"display_1", "standard"}, {"display_2", "idle"}, {"window_10", "idle"}}},
        {"drawer opened and closed",
         [](ManagerFixture& f) {
             // No settle() follows, so the switch has to take effect within the call.
             f.manager->updateShouldRunAllScreenSessions(true);
             f.manager->updateShouldRunAllScreenSessions(false);
         },
         {{"display_1", "standard"}, {"display_2", "stopped"}, {"window_10", "stopped"}}},
        {"another display picked in the open drawer",
         [](ManagerFixture& f) {
             f.manager->updateShouldRunAllScreenSessions(true);
             // Changing the layer inside a scene leaves the scene list the same, so no new
             // snapshot passes. The repeated call with true below is what applies the change,
             // which means it must re-evaluate even though its value did not change.
             f.project->scenes()[0]->setBaseLayer(Scene::Layer::screen(std::make_shared<OverlayScreen>(kDisplay2)));
             f.manager->updateShouldRunAllScreenSessions(true);
         },
         {{"display_1", "idle"}, {"display_2", "standard"}, {"window_10", "idle"}}},
        {"a window as base layer, drawer closed",
         [](ManagerFixture& f) {
             // A new scene list, unlike a changed layer, goes through the snapshot path and needs
             // the debounce to pass.
             f.setScenes({screenScene(ScreenCaptureSessionInputType::window(10, "w", "app", {}))});
             f.settle();
         },
         {{"display_1", "stopped"}, {"display_2", "stopped"}, {"window_10", "standard"}}},
        {"windows only vanished: a duplicate, sessions kept",
         [](ManagerFixture& f) {
             // The displays are unchanged and windows merely vanished, so the snapshot is skipped
             // and window_10 keeps its stopped session.
             f.showContent({display(1), display(2)}, {});
         },
         {{"window_10", "stopped"}}},
        {"vanished windows dropped at the next passing snapshot",
         [](ManagerFixture& f) {
             f.showContent({display(1), display(2)}, {});
             // Losing display 2 changes the display list, so this snapshot passes and the window
             // that vanished one step earlier is dropped along with the display.
             f.showContent({display(1)}, {});
         },
         {{"window_10", "absent"}, {"display_2", "absent"}, {"display_1", "standard"}}},
    };
    for (const auto& c : cases) {
        // A new fixture for each row keeps drawer state and sessions from leaking into the next.
        ManagerFixture f;
        f.setScenes({screenScene(kDisplay1), Scene::make()});
        // 11: untitled; 12: too small (100 wide); 13: not on screen.
        auto hidden = window(13, "hidden");
        hidden.isOnScreen = false;
        f.showContent({display(1), display(2)},
                      {window(10, "w"), window(11, std::nullopt), window(12, "s", 100, 300), hidden});
        c.act(f);
        for (const auto& [id, state] : c.expected) EXPECT_EQ(f.state(id), state) << c.what << ": " << id;
        // Checked for every row, so opening the drawer must not bring in a filtered window either.
        EXPECT_EQ(f.state("window_12"), "absent") << c.what;
        EXPECT_EQ(f.state("window_13"), "absent") << c.what;
    }
}

TEST(ScreenSessionSyncTest, AResizedOrRetitledWindowIsRepointedAMovedOneIsNot) {
    ManagerFixture f;
    f.showContent({display(1)}, {window(10, "w")});
    // Kept across the content changes below: the counts are meaningful because the same session is
    // repointed, not replaced.
    auto* session = f.screen("window_10");
    ASSERT_NE(session, nullptr);
    // The first switch is the one that points the new session at its window.
    EXPECT_EQ(session->switches, 1);

    f.showContent({display(1)}, {window(10, "w", 400, 300, 200)});
    EXPECT_EQ(session->switches, 1) << "moved";
    // x stays at 200, so the width is the sole difference from the last content.
    f.showContent({display(1)}, {window(10, "w", 500, 300, 200)});
    EXPECT_EQ(session->switches, 2) << "resized";
    ASSERT_TRUE(session->source.asWindow());
    EXPECT_EQ(session->source.asWindow()->bounds.size.width, 500);
    f.showContent({display(1)}, {window(10, "renamed", 500, 300, 200)});
    EXPECT_EQ(session->switches, 3) << "retitled";
    EXPECT_EQ(session->source.asWindow()->name, "renamed");
}

TEST(ScreenSessionSyncTest, BurstsAreDebouncedAndNothingHappensWithoutContent) {
    ManagerFixture f;
    f.setScenes({screenScene(kDisplay1)});
    // The scene names display 1, but a session needs content that lists it.
    f.settle();
    EXPECT_TRUE(f.manager->captureSessionDebugInfo().empty()) << "no content yet";

    f.shareableContent.set(test::content({display(1)}, {}));
    f.main.advance(400ms);
    f.shareableContent.set(test::content({display(1)}, {window(10, "w")}));
    // The second content arrives at 400 ms and restarts the 500 ms wait. At 800 ms it is just 400
    // ms old, so nothing has happened; at 1000 ms it is 600 ms old and has been handled.
    f.main.advance(400ms);
    EXPECT_EQ(f.state("display_1"), "absent") << "0.5 s have not passed without a newer snapshot";
    f.main.advance(200ms);
    EXPECT_EQ(f.state("display_1"), "standard");
    EXPECT_EQ(f.screen("window_10")->switches, 1) << "one pass for the burst";
}

TEST(ScreenSessionSyncTest, AProjectSwitchEndsTheOldSubscriptionAndHandlesTheNewFirstSnapshot) {
    ManagerFixture f;
    f.setScenes({screenScene(kDisplay1)});
    f.showContent({display(1), display(2)}, {});
    EXPECT_EQ(f.state("display_1"), "standard");

    auto next = std::make_shared<SceneListTimeline>(SceneList{screenScene(kDisplay2)});
    // The old project is no longer current from here on, though the fixture still holds it and can
    // change it.
    f.timeline->setCurrentTimeline(next);
    // The old project changes before the new one's first snapshot is due.
    f.project->setScenes({screenScene(kDisplay1), screenScene(kDisplay2)});
    f.settle();
    // The old project's late change still names display 1, so a live subscription to it could have
    // kept this session running.
    EXPECT_EQ(f.state("display_1"), "stopped");
    EXPECT_EQ(f.state("display_2"), "standard") << "the same content still counts for a new project";
    // One switch for the old project's pass and one for the new project's; handling the late
    // change as well would add a third.
    EXPECT_EQ(f.screen("display_1")->switches, 2);
}

TEST(ScreenSessionSyncTest, ScreenFramesAreTaggedWithTheirSourceId) {
    ManagerFixture f;
    f.showContent({display(3)}, {window(42, "w")});
    std::vector<std::string> tags;
    auto subscription =
        f.manager->videoOutputsPublisher().sink([&](const std::optional<CaptureSessionsManager::VideoOutput>& output) {
            // A session's output starts out empty, so values without a picture are skipped.
            if (output) tags.push_back(output->uniqueID);
        });
    auto buffer = PixelBuffer::create(PixelFormat::nv12FullRange, 16, 16);
    ASSERT_TRUE(buffer);
    auto sample = SampleBuffer::wrap(*buffer, {});
    ASSERT_TRUE(sample);
    // The loop is not advanced after publishing, so the frames must reach the sink within
    // publish(); that is also why tags needs no lock.
    f.screen("window_42")->publish(*sample);
    f.screen("display_3")->publish(*sample);
    // The order is that of publishing, and each tag is the id of the session the frame came
    // through, as the sample itself is the same.
    EXPECT_EQ(tags, (std::vector<std::string>{"window_42", "display_3"}));
}

TEST(ScreenSessionSyncTest, LegacyFormStartsUsedSourcesAndNeverDrops) {
    // In this form the manager is fed by the separate window and display lists instead of
    // shareable content.
    ManagerFixture f(ScreenCaptureSession::Form::legacy);
    f.setScenes({screenScene(kDisplay1)});
    WindowRecord::Fields fields;
    fields.bounds = {0, 0, 400, 300};
    fields.layer = 0;
    fields.name = "w";
    fields.id = 10;
    fields.ownerName = "app";
    WindowRecord named(fields);
    // The same fields are reused, so the second record differs in its id and its missing name
    // alone.
    fields.name.reset();
    fields.id = 11;
    WindowRecord unnamed(fields);
    f.windows.set({named, unnamed});
    f.displays.set({1, 2});
    f.main.advance(200ms);
    EXPECT_EQ(f.state("display_1"), "absent") << "0.25 s debounce";
    // 300 ms in total, now past the 250 ms debounce.
    f.main.advance(100ms);
    EXPECT_EQ(f.state("display_1"), "standard") << "a used display starts at the first delivery";
    EXPECT_EQ(f.state("display_2"), "stopped");
    EXPECT_EQ(f.state("window_10"), "stopped");
    EXPECT_EQ(f.state("window_11"), "absent") << "no name";
    EXPECT_EQ(f.screen("display_1")->legacySwitches, 1);
    // The legacy form must go through switchInputLegacy and leave the content-based call unused.
    EXPECT_EQ(f.screen("display_1")->switches, 0);

    f.windows.set({});
    f.displays.set({1});
    f.settle();
    // Window 10 and display 2 have left the published lists, yet their entries remain, unlike in
    // the modern form.
    EXPECT_EQ(f.state("window_10"), "stopped") << "never dropped";
    EXPECT_EQ(f.state("display_2"), "stopped");

    f.manager->updateShouldRunAllScreenSessions(true);
    // Because the entry was kept, the drawer starts display 2 although it is no longer listed.
    EXPECT_EQ(f.state("display_2"), "idle");
}

}  // namespace
}  // namespace sorven
