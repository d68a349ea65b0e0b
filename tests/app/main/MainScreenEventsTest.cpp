// The main screen's events as the analytics client receives them: a scene
// described by its base layer (screen, local camera, phone with a lens),
// the camera set of a camera change, a rename, the count of a reset, and
// the wrapper's own rules (no properties stays none; "app_end" before the
// flush).
#include <gtest/gtest.h>

#include "MainScreenHarness.h"
#include "kit/scenes/OverlayScreen.h"

namespace sorven::mainscreen::test {
namespace {

using Strings = std::vector<std::string>;

// The names come out in the container's own iteration order, and the tests compare them with
// alphabetically written lists, so a missing key, an extra key and a change of order each fail the
// comparison.
Strings keys(const AnalyticsProperties& properties) {
    Strings names;
    for (const auto& [key, value] : properties) names.push_back(key);
    return names;
}

// Each test starts from a built module whose project holds one scene, "A", and talks to the
// interactor directly unless the presenter's part in the event is what it checks.
class MainScreenEventsTest : public testing::Test {
protected:
    void SetUp() override {
        h.timeline.set(h.project(Strings{"A"}));
        h.build();
        interactor = h.presenter->interactor();
        // Clearing after the build drops whatever loading the module sent, so a test reads only
        // the events it causes itself. `NoEventWithoutAnInteractor` relies on this when it expects
        // an empty list.
        h.analytics->clear();
    }
    // `lastProperties` gives none both for an event that was not sent and for one sent without
    // properties, so the expectation fails in either case. The empty set returned then lets the
    // test go on to its remaining checks.
    AnalyticsProperties last(const std::string& name) {
        auto properties = h.lastProperties(name);
        EXPECT_TRUE(properties.has_value()) << name << " sent without properties";
        return properties.value_or(AnalyticsProperties{});
    }

    MainScreenHarness h;
    std::shared_ptr<MainInteractorInputProtocol> interactor;
};

// The whole key list is compared for each layer, but only the values that the layer decides. An
// unexpected key therefore fails a case even when its value is not listed.
TEST_F(MainScreenEventsTest, TheSceneSetFollowsTheBaseLayer) {
    struct Case {
        std::string name;
        std::function<void(Scene&)> layer;
        Strings keys;
        AnalyticsProperties values;
    };
    const Strings common = {"filter", "image", "screen", "text", "title", "watermark"};
    // Adds a layer's own keys to the common ones and sorts the result to match the order `keys`
    // returns: {"camera"} becomes camera, filter, image, screen, text, title, watermark.
    const auto with = [&](Strings more) {
        more.insert(more.end(), common.begin(), common.end());
        std::sort(more.begin(), more.end());
        return more;
    };
    // The type of a value counts as well as its content: an absent camera is the boolean false,
    // while the watermark is the string "true", from the harness's flag, which starts on.
    const std::vector<Case> cases = {
        {"screen",
         [](Scene& s) { s.setBaseLayer(Scene::Layer::screen(std::make_shared<OverlayScreen>())); },
         with({"camera"}),
         {{"camera", false}, {"screen", false}, {"watermark", std::string("true")}}},
        {"local camera",
         [](Scene& s) {
             s.setBaseLayer(
                 Scene::Layer::camera(std::make_shared<OverlayCamera>(Camera::avCamera(webcam("usb-1", "Desk Cam")))));
         },
         with({"autoframe", "autoframe_speed", "autoframe_zoom", "camera"}),
         {{"camera", std::string("Desk Cam")},
          {"autoframe", false},
          {"autoframe_speed", std::string("slow")},
          {"autoframe_zoom", 1.2}}},
        {"phone with a lens",
         [](Scene& s) {
             // The third argument gives the lens depth support, and this case expects "blur" to be
             // true. The lens itself is reported by its display name, not by its enumerator.
             s.setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(phone("P1", Lens::ultraWide, true))));
         },
         with({"autoframe", "autoframe_speed", "autoframe_zoom", "blur", "camera", "lens"}),
         {{"camera", std::string("Phone P1")}, {"lens", std::string("Ultra Wide")}, {"blur", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto scene = Scene::make("S");
        c.layer(*scene);
        // The scene is passed straight to the interactor and belongs to no project, so the event
        // has to be described from the argument rather than from the current scene.
        interactor->trackSceneSelect(*scene);
        const auto properties = last("scene_select");
        EXPECT_EQ(keys(properties), c.keys);
        for (const auto& [key, value] : c.values) EXPECT_EQ(properties.at(key), value) << key;
    }
}

// Three cameras give three key sets for a camera change: a phone with a lens adds "blur" and
// "lens", a local camera leaves just "camera" and "title", and a scene without a base layer
// reports the camera as false.
TEST_F(MainScreenEventsTest, CameraRenameResetAndRecordingEventsCarryTheirOwnKeys) {
    auto scene = cameraScene("Cam", phone("P1", Lens::wide));
    interactor->trackSceneCamera(*scene);
    EXPECT_EQ(keys(last("scene_update")), (Strings{"blur", "camera", "lens", "title"})) << "never the autoframe keys";

    interactor->trackSceneCamera(*cameraScene("Local", Camera::avCamera(webcam("usb-1", "Desk Cam"))));
    EXPECT_EQ(keys(last("scene_update")), (Strings{"camera", "title"}));

    interactor->trackSceneCamera(*Scene::make("Empty"));
    EXPECT_EQ(last("scene_update").at("camera"), AnalyticsValue(false));

    // The environment's callback reads this field at each call, so changing it after `build` is
    // enough for the next event to carry "false".
    h.watermark = false;
    interactor->trackDeleteScene(*Scene::make("Gone"));
    EXPECT_EQ(last("delete_scene").at("watermark"), AnalyticsValue(std::string("false")));

    // Rename through the presenter: the former and the new title, no "title".
    auto current = h.timeline.get()->currentScene();
    h.presenter->renameScene(current, "A", "New");
    const auto renamed = last("scene_update");
    EXPECT_EQ(keys(renamed), (Strings{"new_title", "old_title"}));
    EXPECT_EQ(renamed.at("old_title"), AnalyticsValue(std::string("A")));

    // Clearing four scenes.
    for (int i = 0; i < 3; ++i) h.presenter->addNewScene();
    // The project began with one scene and the loop added three, so the count is 4: it is the
    // number of scenes before the reset, not what remains after it.
    h.presenter->deleteAllScenes();
    EXPECT_EQ(last("delete_all_scenes").at("count"), AnalyticsValue(std::int64_t{4}));

    // Work still queued by the scene changes runs first and its events are cleared, so that the
    // two events counted below can come only from the recording's start and end.
    h.main.runPending();
    h.analytics->clear();
    h.recording.set(RecordingStatus::started);
    h.main.runPending();
    // The duration is set on the view before the status turns to ended, because the end event
    // takes its seconds from there. Set afterwards, the 75 would come too late.
    h.view->recordingSeconds = 75;
    h.recording.set(RecordingStatus::ended);
    h.main.runPending();
    const auto events = h.analytics->events();
    // A fatal check, since the lines after it index both events and would read past the end of a
    // shorter list.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "record_start");
    EXPECT_FALSE(events[0].properties.has_value()) << "no properties at all, not an empty dictionary";
    EXPECT_EQ(events[1].properties->at("seconds"), AnalyticsValue(std::int64_t{75}));
}

// The presenter has to work on without its interactor: the added scene brings the project from one
// scene to two, while neither the addition nor the selection leaves an event.
TEST_F(MainScreenEventsTest, NoEventWithoutAnInteractor) {
    h.presenter->setInteractor(nullptr);
    h.presenter->addNewScene();
    h.presenter->selectPreviousScene();
    EXPECT_TRUE(h.events().empty());
    EXPECT_EQ(h.timeline.get()->scenes().size(), 2u);
}

// An event tracked before `setup` has no client to go to and is dropped, not kept for later, which
// is why "before_setup" is missing from the names.
TEST(EventTrackingTest, NoPropertiesStayNoneAndTheEndIsSentBeforeTheFlush) {
    auto client = std::make_shared<RecordingAnalyticsClient>();
    EventTracking tracking;
    tracking.track("before_setup");
    // The second argument is the action that `flush` runs. The client notes it as "<flush>" among
    // the names, which makes its place after "app_end" visible.
    tracking.setup(client, [client] { client->flush(); });
    tracking.track("app_start");
    // One value of each type, checked below by the alternative it is stored as: a boolean must not
    // arrive as a number, nor the integer 1 as a double.
    tracking.track("grid", AnalyticsProperties{{"is_on", true}, {"n", std::int64_t{1}}, {"z", 1.5}});
    tracking.track("app_end");
    tracking.flush();
    EXPECT_EQ(client->names(), (Strings{"app_start", "grid", "app_end", "<flush>"}));
    const auto events = client->events();
    EXPECT_FALSE(events[0].properties.has_value());
    const auto& grid = *events[1].properties;
    EXPECT_TRUE(std::holds_alternative<bool>(grid.at("is_on")));
    EXPECT_TRUE(std::holds_alternative<std::int64_t>(grid.at("n")));
    EXPECT_TRUE(std::holds_alternative<double>(grid.at("z")));
}

// With the running version at "2.0", no earlier version means an install, "1.4" means an update
// and "2.0" means a plain launch. The opened event follows in each of these cases.
TEST(EventTrackingTest, LifecycleEventsFollowTheLastLaunchedVersionAndScreensOnlyWhenSwitchedOn) {
    struct Case {
        std::optional<std::string> last;
        Strings names;
    };
    for (const auto& c : std::vector<Case>{
             {std::nullopt, {"application_installed", "application_opened"}},
             {"", {"application_installed", "application_opened"}},
             {"1.4", {"application_updated", "application_opened"}},
             {"2.0", {"application_opened"}},
         }) {
        SCOPED_TRACE(c.last.value_or("none"));
        auto client = std::make_shared<RecordingAnalyticsClient>();
        EventTracking tracking;
        EventTracking::Configuration configuration;
        configuration.trackApplicationLifecycleEvents = true;
        configuration.recordScreenViews = true;
        configuration.version = "2.0";
        configuration.lastLaunchedVersion = c.last;
        // The lifecycle events are sent during `setup` itself, so they stand before "app_start" in
        // the expected names. The null second argument means there is no flush action.
        tracking.setup(client, nullptr, configuration);
        tracking.track("app_start");
        tracking.screen("MainWindowController");
        auto expected = c.names;
        expected.push_back("app_start");
        EXPECT_EQ(client->names(), expected);
        EXPECT_EQ(client->screens(), Strings{"MainWindowController"});
        const auto events = client->events();
        const auto& first = *events[0].properties;
        EXPECT_EQ(first.at("version"), AnalyticsValue(std::string("2.0")));
        if (c.names[0] == "application_updated") {
            EXPECT_EQ(first.at("previous_version"), AnalyticsValue(std::string("1.4")));
        }
        // The opened event is the last lifecycle event, so its index comes from the case's own
        // list, which lacks "app_start": index 1 after an update, index 0 for a plain launch.
        EXPECT_EQ(events[c.names.size() - 1].properties->at("from_background"), AnalyticsValue(false));
    }

    // Both switched off (the default): neither lifecycle events nor screens.
    auto client = std::make_shared<RecordingAnalyticsClient>();
    // A fresh wrapper set up without a configuration shows the defaults. The screen call is
    // dropped here, and the ordinary event still goes through.
    EventTracking tracking;
    tracking.setup(client);
    tracking.screen("MainWindowController");
    tracking.track("app_start");
    EXPECT_EQ(client->names(), Strings{"app_start"});
    EXPECT_TRUE(client->screens().empty());
}

}  // namespace
}  // namespace sorven::mainscreen::test
