// The main presenter's scene operations: what each one changes, tells the
// router, saves and reports, in that order; selection by index and by
// stepping without wrap-around; the confirmations and the one dialog kept;
// the faults of the original (a one-scene delete, clip lists of earlier
// projects); and the same operations against the real timeline manager,
// with the project file read back by Python.
#include <gtest/gtest.h>

#include "MainScreenHarness.h"
#include "kit/platform/MainLoop.h"
#include "kit/timeline/TimelineManager.h"

namespace sorven::mainscreen::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The log without the clip-list reports: every scene change logs which
// scene was on air, so the clip list changes with it.
Strings withoutClipReports(Strings log) {
    // Matching the end of the entry covers both forms: "event:project_clips_change" in the harness
    // log and the bare name in the list of analytics events.
    std::erase_if(log, [](const std::string& entry) { return entry.ends_with("project_clips_change"); });
    return log;
}

// One row of the operation table, which two tests share. `run` gets the scenes as they were before
// the operation, so s[0] stays the first original scene even after it is deleted.
struct Operation {
    std::string name;
    std::function<void(MainPresenter&, const std::vector<std::shared_ptr<Scene>>&)> run;
    // Router calls (with the current scene they were given), saves and
    // events, in the order they happened.
    Strings expected;
};

// The expectations hold for a project A, B, C with A current. A new or duplicated scene is
// therefore "Scene 4", renaming B hands the router the unchanged current scene A, and deleting A
// falls back to B. Duplicating saves twice, and deleting everything reports its event before the
// router hears of "Default". A row run on another project needs other titles.
const std::vector<Operation>& sceneOperations() {
    static const std::vector<Operation> operations = {
        {"select", [](MainPresenter& p, const auto& s) { p.selectScene(s[1]); }, {"router:B", "event:scene_select"}},
        {"add", [](MainPresenter& p, const auto&) { p.addNewScene(); }, {"router:Scene 4", "save", "event:new_scene"}},
        {"rename",
         [](MainPresenter& p, const auto& s) { p.renameScene(s[1], "B", "Bee"); },
         {"router:A", "save", "event:scene_update"}},
        {"delete current",
         [](MainPresenter& p, const auto& s) { p.deleteScene(s[0]); },
         {"router:B", "save", "event:delete_scene"}},
        {"duplicate",
         [](MainPresenter& p, const auto& s) { p.duplicateScene(s[0]); },
         {"router:Scene 4", "save", "save", "event:duplicate_scene"}},
        {"delete all",
         [](MainPresenter& p, const auto&) { p.deleteAllScenes(); },
         {"event:delete_all_scenes", "router:Default", "event:scene_select"}},
    };
    return operations;
}

// Each row gets its own harness and project, so no operation sees what an earlier one left behind.
TEST(MainPresenterTest, EachSceneOperationChangesTheModelThenTellsTheRouterThenSaves) {
    for (const auto& operation : sceneOperations()) {
        SCOPED_TRACE(operation.name);
        MainScreenHarness h;
        auto project = h.project(Strings{"A", "B", "C"});
        // A copy taken before the run, since the operation may change the project's own list.
        const auto scenes = project->scenes();
        h.timeline.set(project);
        h.build();
        // Loading the project logs a scene selection and an open event of its own, which must not
        // count for the operation.
        h.log.clear();
        operation.run(*h.presenter, scenes);
        // Lets reports queued on the loop reach the log before it is compared.
        h.main.runPending();
        // The whole list is compared, so an extra save or router call fails just as a wrong order
        // does.
        EXPECT_EQ(withoutClipReports(h.log), operation.expected);
    }
}

// Fills a project to the limit and tries both operations that would lengthen the list. Each must
// be refused as a whole, with the current scene kept and no router call, save or event.
TEST(MainPresenterTest, AProjectHoldingTheMostScenesAllowedTakesNoMoreSoItStillOpens) {
    MainScreenHarness h;
    auto project = h.project(Strings(Timeline::maximumScenes, "S"));
    const auto scenes = project->scenes();
    h.timeline.set(project);
    h.build();
    h.log.clear();
    h.presenter->addNewScene();
    h.presenter->duplicateScene(scenes[0]);
    h.main.runPending();
    EXPECT_EQ(project->scenes().size(), Timeline::maximumScenes);
    EXPECT_EQ(project->currentScene(), scenes[0]);
    EXPECT_EQ(withoutClipReports(h.log), Strings{});
}

// Runs the shared table with the real manager behind the harness's hooks, then makes a few edits
// and compares the written file with them.
TEST(MainPresenterTest, AgainstTheRealTimelineManagerTheProjectFileHoldsTheEditedScenes) {
    MainScreenHarness h;
    // Static, so the directory outlives this test: the environment variable set below goes on
    // pointing at it for the rest of the process.
    static sorven::test::TempDir config;
    // Set before the manager is constructed, so a config path it takes from the environment falls
    // into the temporary directory.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    TimelineManager::Dependencies dependencies;
    dependencies.context = h.surroundings.context;
    TimelineManager manager(std::move(dependencies), MainLoop::shared());
    auto project = manager.currentTimeline();
    auto a = Scene::make("A");
    auto b = Scene::make("B");
    project->setScenes({a, b});
    project->setCurrentScene(a);

    // One counter rises when a save is asked for, the other when its completion runs, so equal
    // counts mean no save is outstanding. A failed save counts as written too: it fails the test
    // without making the wait below run out.
    int requested = 0, written = 0;
    h.currentTimeline = [&] { return manager.currentTimeline(); };
    h.timelines = manager.currentTimelinePublisher();
    h.save = [&] {
        ++requested;
        manager.saveCurrentTimeline([&](std::error_code error) {
            EXPECT_FALSE(error) << error.message();
            ++written;
        });
    };
    h.build();

    for (const auto& operation : sceneOperations()) {
        if (operation.name == "delete all") continue;  // it resets to the default scenes
        SCOPED_TRACE(operation.name);
        // Each operation on a project A, B, C with A current.
        auto scenes = std::vector<std::shared_ptr<Scene>>{Scene::make("A"), Scene::make("B"), Scene::make("C")};
        // One project serves all rows here, so its scenes are replaced before each with fresh ones
        // that no earlier rename or delete has touched.
        project->setScenes(scenes);
        project->setCurrentScene(scenes[0]);
        // Cleared after the reset, so entries the reset itself makes do not count for the
        // operation.
        h.log.clear();
        operation.run(*h.presenter, scenes);
        h.main.runPending();
        EXPECT_EQ(withoutClipReports(h.log), operation.expected);
    }

    // Add, rename, duplicate and remove, then the file as written.
    project->setScenes({a, b});
    // From A, B the edits run as follows: adding gives A, B, Scene 3; renaming turns the third
    // into Renamed; duplicating it makes the fourth scene, titled Scene 4; deleting A leaves B,
    // Renamed, Scene 4. The scenes a and b took no part in the table runs, so they still have
    // their first titles.
    project->setCurrentScene(a);
    h.presenter->addNewScene();
    // Adding a scene makes it current, which is how the test gets hold of it.
    auto added = project->currentScene();
    // The strip only reports the typed title: the presenter stores it.
    h.presenter->renameScene(added, "Scene 3", "Renamed");
    h.presenter->duplicateScene(added);
    h.presenter->deleteScene(a);
    // The manager was given the shared main loop, not the harness's, so that is the loop to run.
    // The wait covers the table's saves as well, and the file is read only after the last of them
    // has finished.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return written == requested; }, 20s));
    const auto file = *project->filePathURL() / "proj.data";
    const std::string script =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1]))\n"
        "print(','.join(s['title'] for s in d['scenes']))\n";
    // Python parses the file on its own, so the check does not lean on the code that wrote it.
    EXPECT_EQ(sorven::test::pythonOutput(script, file), "B,Renamed,Scene 4");
}

TEST(MainPresenterTest, StepsAndIndexesStopAtTheEndsAndSkipTheCurrentScene) {
    MainScreenHarness h;
    auto project = h.project(Strings{"A", "B", "C"});
    const auto scenes = project->scenes();
    h.timeline.set(project);
    h.build();
    const auto current = [&] { return project->currentScene()->title(); };

    // A is the first scene, so this step must leave it current instead of wrapping round to C.
    h.presenter->selectPreviousScene();
    EXPECT_EQ(current(), "A");
    h.presenter->selectNextScene();
    h.presenter->selectNextScene();
    EXPECT_EQ(current(), "C");
    // Drops the toasts of the two steps to C, so the next check sees only the step past the end.
    h.view->clear();
    h.presenter->selectNextScene();
    EXPECT_EQ(current(), "C");
    EXPECT_TRUE(h.view->toasts.empty()) << "nothing happens at the last scene";
    h.presenter->selectPreviousScene();
    EXPECT_EQ(current(), "B");
    EXPECT_EQ(h.view->toastTitles(), Strings{"Switched to \"B\""});

    h.view->clear();
    h.log.clear();
    // B, at index 1, is current here. Index 3 is one past the last of three scenes, while 5 and -1
    // lie further outside.
    for (int index : {1, 3, 5, -1}) h.presenter->selectScene(index);
    EXPECT_TRUE(h.log.empty()) << "the current scene and indexes outside the list do nothing";
    h.presenter->selectScene(0);
    EXPECT_EQ(current(), "A");
}

// A pick reaches the router by one road, whichever control made it: the
// project's current scene changes once, and neither a direct call nor the
// unchanged scene list published again tells the router a second time.
TEST(MainPresenterTest, EachPickReachesTheRouterOnce) {
    // `startAt` is the index of the scene that is current before the pick. "previous" has to start
    // at 2, because from 0 it would be a step past the end and change nothing.
    struct Pick {
        const char* name;
        int startAt;
        std::function<void(MainPresenter&, const std::vector<std::shared_ptr<Scene>>&)> run;
    };
    const Pick picks[] = {
        {"tile", 0, [](MainPresenter& p, const auto& s) { p.selectScene(s[2]); }},
        {"number key", 0, [](MainPresenter& p, const auto&) { p.selectScene(1); }},
        {"next", 0, [](MainPresenter& p, const auto&) { p.selectNextScene(); }},
        {"previous", 2, [](MainPresenter& p, const auto&) { p.selectPreviousScene(); }},
    };
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.name);
        MainScreenHarness h;
        auto project = h.project(Strings{"A", "B", "C"});
        const auto scenes = project->scenes();
        // Set before the project is loaded, so choosing the start is not counted as a pick.
        project->setCurrentScene(scenes[static_cast<std::size_t>(pick.startAt)]);
        h.timeline.set(project);
        h.build();

        // Every input the router takes from the presenter and the project.
        int currentScenes = 0, sceneLists = 0;
        auto watchCurrent = project->currentScenePublisher().sink([&](const auto&) { ++currentScenes; });
        auto watchList = project->scenesPublisher().sink([&](const auto&) { ++sceneLists; });
        // Zeroed after building and subscribing: router updates from loading, and values a
        // publisher hands over on subscription, are not part of the pick.
        currentScenes = sceneLists = h.sceneUpdates = 0;

        pick.run(*h.presenter, scenes);
        h.main.runPending();
        // The sum covers all three inputs. With the current scene's count at 1, the direct router
        // calls and the scene list must both be at 0.
        EXPECT_EQ(h.sceneUpdates + currentScenes + sceneLists, 1);
        EXPECT_EQ(currentScenes, 1);
        EXPECT_GE(h.view->drawer.reloads, 1) << "the strip still follows the pick";
    }
}

// A drop on the strip reorders the project here, not in the strip.
TEST(MainPresenterTest, MovingScenesTakesOnlyANewOrderOfTheProjectsScenes) {
    MainScreenHarness h;
    auto project = h.project(Strings{"A", "B", "C"});
    const auto scenes = project->scenes();
    h.timeline.set(project);
    h.build();
    // Joins the titles into one string, so the starting order reads "ABC".
    const auto order = [&] {
        std::string titles;
        for (const auto& scene : project->scenes()) titles += scene->title();
        return titles;
    };

    h.log.clear();
    h.view->drawer.reloads = 0;
    // The same three scenes with A moved to the end. The move saves once and reloads the strip
    // once, and as A stays current the router and the event log get nothing.
    h.presenter->moveScenes({scenes[1], scenes[2], scenes[0]});
    EXPECT_EQ(order(), "BCA");
    EXPECT_EQ(h.log, Strings{"save"});
    EXPECT_EQ(h.view->drawer.reloads, 1);

    // A scene missing, one foreign, one twice: the project stays as it is.
    const std::vector<std::vector<std::shared_ptr<Scene>>> refused = {
        {scenes[0], scenes[1]},
        {scenes[0], scenes[1], Scene::make("D")},
        {scenes[0], scenes[0], scenes[1]},
    };
    h.log.clear();
    // The second and third lists have the right length, and the third holds only scenes of this
    // project. Neither a length check nor a membership check alone would turn all three away.
    for (const auto& list : refused) h.presenter->moveScenes(list);
    EXPECT_EQ(order(), "BCA");
    EXPECT_TRUE(h.log.empty());
}

// The fallback depends on the place of the deleted scene: C, the last, gives way to B before it,
// whereas the operation table covers A, the first, giving way to the scene after it.
TEST(MainPresenterTest, DeletingPicksTheNeighbourAndAOneSceneProjectIsLeftAlone) {
    MainScreenHarness h;
    auto project = h.project(Strings{"A", "B", "C"});
    auto scenes = project->scenes();
    h.timeline.set(project);
    h.build();

    project->setCurrentScene(scenes[2]);
    h.presenter->deleteScene(scenes[2]);
    EXPECT_EQ(project->currentScene(), scenes[1]);
    // B is current at this point, so removing A shortens the list without a new selection.
    h.presenter->deleteScene(scenes[0]);
    EXPECT_EQ(project->currentScene(), scenes[1]) << "deleting another scene keeps the current one";
    EXPECT_EQ(h.view->toastTitles().back(), "\"A\" deleted");

    // The last scene: nothing to fall back to, nothing changed or saved.
    h.log.clear();
    h.presenter->deleteScene(scenes[1]);
    EXPECT_EQ(project->scenes().size(), 1u);
    EXPECT_EQ(project->currentScene(), scenes[1]);
    // The log is compared unfiltered here, so a clip-list report would fail the check as well.
    EXPECT_TRUE(h.log.empty());

    // With one scene left, the confirmation turns into a notice whose single button is "Ok", so
    // there is nothing to press that would delete.
    h.presenter->confirmRemoveScene(scenes[1]);
    ASSERT_NE(h.dialogs.last(), nullptr);
    EXPECT_EQ(h.dialogs.last()->options.title, "Cannot delete scene");
    EXPECT_EQ(h.dialogs.last()->buttonTitles(), Strings{"Ok"});
}

// Follows the one kept dialog through its life: while it shows, further confirmations are dropped,
// and pressing a button frees the place for the next. Which dialog the clip confirmation brings up
// depends on the timeline state.
TEST(MainPresenterTest, AConfirmationIsRefusedWhileTheKeptDialogShows) {
    MainScreenHarness h;
    auto project = h.project(Strings{"A", "B"});
    auto scenes = project->scenes();
    h.timeline.set(project);
    h.build();

    h.presenter->confirmRemoveScene(scenes[1]);
    ASSERT_EQ(h.dialogs.shown.size(), 1u);
    auto* remove = h.dialogs.last();
    EXPECT_EQ(remove->options.message, "Do you want to remove scene \"B\"? This action cannot be undone");
    EXPECT_EQ(remove->buttonTitles(), (Strings{"Cancel", "Confirm"}));

    // The same confirmation again and both other kinds are tried, as each of them must respect the
    // dialog already up.
    h.presenter->confirmRemoveScene(scenes[1]);
    h.presenter->confirmDeleteAllScenes();
    h.presenter->confirmDeleteAllClips();
    EXPECT_EQ(h.dialogs.shown.size(), 1u) << "nothing stacks on a dialog that shows";

    // Pressing the button deletes B and also releases the kept dialog; without that the next
    // confirmation would be refused.
    ASSERT_TRUE(remove->press("Confirm"));
    EXPECT_EQ(project->scenes().size(), 1u);

    // While recording, the request to clear clips is answered with a notice, and its "Ok" must not
    // reach the view's delete call.
    h.surroundings.state = TimelineState::recording;
    h.presenter->confirmDeleteAllClips();
    ASSERT_EQ(h.dialogs.shown.size(), 2u);
    EXPECT_EQ(h.dialogs.last()->options.title, "Recording in progress");
    h.dialogs.last()->press("Ok");
    EXPECT_TRUE(h.view->timeline.deletedAllClips.empty());

    // Being live does not block clearing: the real confirmation appears, and "Yes" passes the
    // request on to the view.
    h.surroundings.state = TimelineState::live;
    h.presenter->confirmDeleteAllClips();
    EXPECT_EQ(h.dialogs.last()->options.title, "Clear timeline clips");
    h.dialogs.last()->press("Yes");
    EXPECT_EQ(h.view->timeline.deletedAllClips, std::vector<bool>{true});

    h.presenter->confirmDeleteAllScenes();
    EXPECT_EQ(h.dialogs.last()->options.message, "Do you want to delete all scenes?");
    // Drops the events of the earlier steps, so the list holds just what this confirmation causes.
    h.analytics->clear();
    h.dialogs.last()->press("Confirm");
    EXPECT_EQ(withoutClipReports(h.events()), (Strings{"delete_all_scenes", "scene_select"}));
    // The count is of the scenes deleted: B went earlier in this test, so A alone is left.
    EXPECT_EQ(std::get<std::int64_t>(h.lastProperties("delete_all_scenes")->at("count")), 1);
    EXPECT_EQ(h.view->toastTitles().back(), "Switched to \"Default\"");
}

// Switches projects twice, so there is both a project just left and one left before that. A
// subscription kept from either would show up as a view call when its clips change.
TEST(MainPresenterTest, OnlyTheOpenProjectsClipListDrivesTheView) {
    MainScreenHarness h;
    std::vector<std::shared_ptr<Timeline>> projects;
    for (const char* title : {"One", "Two", "Three"}) projects.push_back(h.project(Strings{title}));
    h.timeline.set(projects[0]);
    h.build();
    h.timeline.set(projects[1]);
    // Run after each switch, so the presenter has taken up this project before the next replaces
    // it.
    h.main.runPending();
    h.timeline.set(projects[2]);
    h.main.runPending();
    h.view->clear();
    h.analytics->clear();

    // Gives the project one clip on its first scene, which is enough to turn its empty clip list
    // into a changed one.
    const auto recorded = [](const std::shared_ptr<Timeline>& project) {
        auto clip = std::make_shared<Clip>(project->scenes().front()->id(), false, "take", MediaTime(), MediaTime(),
                                           std::nullopt, std::vector<ClipContainerPtr>{});
        project->setClips({clip});
    };
    recorded(projects[0]);
    recorded(projects[1]);
    h.main.runPending();
    EXPECT_TRUE(h.view->calls.empty()) << "an earlier project's clips change nothing";
    recorded(projects[2]);
    h.main.runPending();
    // Exactly one call: the open project's change is handled once, although three projects have
    // been loaded.
    EXPECT_EQ(h.view->calls, Strings{"showTimeline"});
    EXPECT_EQ(h.events(), Strings{"project_clips_change"});
    EXPECT_EQ(std::get<std::int64_t>(h.lastProperties("project_clips_change")->at("clips")), 1);
}

TEST(MainPresenterTest, LoadingSelectsTheCurrentSceneAndANewProjectClosesPanelsAndIsReported) {
    MainScreenHarness h;
    // The grid and GPU answers are set before build, because the presenter acts on them while it
    // loads: the grid shows at once, and the GPU warning follows after a delay.
    h.gridOn = true;
    h.capableGPU = false;
    auto project = h.project(Strings{"A", "B"});
    h.timeline.set(project);
    h.build();
    EXPECT_EQ(h.view->count("showGrid"), 1);
    EXPECT_EQ(h.view->toastTitles(), Strings{"Switched to \"A\""});
    EXPECT_EQ(h.events(), (Strings{"scene_select", "project_open", "project_clips_change"}));
    const auto opened = *h.lastProperties("project_open");
    EXPECT_EQ(std::get<std::string>(opened.at("name")), "Project.sorven");
    EXPECT_EQ(std::get<std::int64_t>(opened.at("scenes")), 2);
    EXPECT_EQ(std::get<std::int64_t>(opened.at("clips")), 0);
    EXPECT_EQ(h.view->count("hideTimeline"), 1) << "a project without recorded clips";

    // Moves the harness's clock forward by the delay itself, so the test does not really wait. The
    // warning becomes the second toast, after the one for the scene selection.
    h.main.advance(MainPresenter::systemRequirementsDelay);
    ASSERT_EQ(h.view->toasts.size(), 2u);
    EXPECT_EQ(h.view->toasts.back().duration, MainPresenter::warningDuration);

    // Marks two panels as open by hand, so that the project change has something to close.
    h.presenter->isOverlayCameraOpen = h.presenter->isSelectFilterOpen = true;
    h.view->clear();
    h.timeline.set(h.project(Strings{"C"}));
    h.main.runPending();
    EXPECT_FALSE(h.presenter->isOverlayCameraOpen || h.presenter->isSelectFilterOpen);
    EXPECT_EQ(h.view->count("hideCameraDrawer"), 1);
    EXPECT_EQ(h.view->drawer.selectedLiveScene->title(), "C");
}

TEST(MainPresenterTest, PanelsCloseOnlyWhenOpenAndDrawersAndTheSignInRaiseTheirNotices) {
    MainScreenHarness h;
    h.timeline.set(h.project(Strings{"A"}));
    h.build();
    h.view->clear();
    // Two panels are open and one flag below is false. The image editor closes, the text panel
    // keeps its state because its flag is the false one, and the true flags for panels that are
    // not open cause no view call.
    h.presenter->isOverlayImageOpen = h.presenter->isOverlayTextOpen = true;
    h.presenter->closePanels(true, true, true, false, true);
    EXPECT_EQ(h.view->calls, Strings{"hideImageEditor"});
    EXPECT_TRUE(h.presenter->isOverlayTextOpen);

    h.presenter->isOverlayScreenShareOpen = h.presenter->isSelectFilterOpen = true;
    h.view->clear();
    // These are the notices of a drawer having closed; the presenter answers by clearing its open
    // flag and telling the view to hide the drawer.
    h.presenter->screenShareDrawerDidClose();
    h.presenter->filterDrawerDidClose();
    EXPECT_FALSE(h.presenter->isOverlayScreenShareOpen || h.presenter->isSelectFilterOpen);
    EXPECT_EQ(h.view->count("hideScreenShareDrawer"), 1);
    EXPECT_EQ(h.view->count("hideFilterDrawer"), 1);

    h.presenter->show(ToastNotice{"Display 1 is not available", "Icon-Canvas-No-Screen"});
    EXPECT_EQ(h.view->toasts.back().leftImage, "Icon-Canvas-No-Screen");
    EXPECT_EQ(h.view->toasts.back().duration, MainPresenter::warningDuration);

    h.presenter->refreshCurrentSceneTile();
    EXPECT_EQ(h.view->drawer.reloadedTiles.back()->title(), "A");

    // Checks that build has registered both sign-in callbacks before they are called.
    ASSERT_TRUE(h.signedIn && h.signedOut);
    h.signedIn("Ada");
    h.signedOut();
    const auto toasts = h.view->toastTitles();
    // Earlier toasts are still in the list, so only the last two are compared. Both iterators come
    // from the one local copy.
    EXPECT_EQ(Strings(toasts.end() - 2, toasts.end()), (Strings{"Logged in as \"Ada\"", "User logged out"}));
    EXPECT_EQ(h.view->toasts.back().leftImage, "Icon-Toast-User");
}

TEST(MainPresenterTest, WithoutAViewTheModelStillChangesIsSavedAndReported) {
    MainScreenHarness h;
    auto project = h.project(Strings{"A", "B"});
    h.timeline.set(project);
    h.build();
    // The view first lets go of the presenter, then the harness lets go of the view, which leaves
    // the presenter running without one.
    h.view->presenter.reset();
    h.view.reset();
    h.log.clear();
    h.presenter->addNewScene();
    // The added Scene 3 is current and last, so this step changes nothing, and the log below holds
    // the entries of the add alone.
    h.presenter->selectNextScene();
    EXPECT_EQ(project->scenes().size(), 3u);
    EXPECT_EQ(withoutClipReports(h.log), (Strings{"router:Scene 3", "save", "event:new_scene"}));
}

// Follows one client from start to stop on the harness's clock. While it runs, selecting a scene
// logs a further event; its stop reports how long it watched.
TEST(MainPresenterTest, VirtualCameraClientsMakeSceneChangesReportedUntilTheyStop) {
    MainScreenHarness h;
    auto project = h.project(Strings{"A", "B"});
    h.timeline.set(project);
    h.build();
    const auto client = makeUuidBytes();
    ASSERT_TRUE(h.dalStarted);
    h.log.clear();
    h.dalStarted(client);
    h.main.runPending();
    EXPECT_EQ(withoutClipReports(h.log), Strings{"event:dal_scene_change"}) << "a client sees the current scene";
    h.now += 5;
    h.dalStarted(client);  // a second start keeps the first time
    h.main.runPending();
    h.log.clear();

    h.presenter->selectNextScene();
    h.presenter->addNewScene();
    // The selection is followed by its extra client event, while adding a scene logs its usual
    // three entries here.
    EXPECT_EQ(withoutClipReports(h.log), (Strings{"router:B", "event:scene_select", "event:dal_scene_change",
                                                  "router:Scene 3", "save", "event:new_scene"}));

    // The clock now stands 5 + 7.9 = 12.9 seconds after the first start, reported as 12 whole
    // seconds. Timed from the second start it would be 7.
    h.now += 7.9;
    h.analytics->clear();
    // No platform is given, so the report names it "unknown". The second call finds the client
    // already gone.
    h.dalStopped(client, std::nullopt);
    h.dalStopped(client, std::nullopt);
    h.main.runPending();
    EXPECT_EQ(withoutClipReports(h.events()), Strings{"dal_stream"}) << "a second stop sends nothing";
    const auto stream = *h.lastProperties("dal_stream");
    EXPECT_EQ(std::get<std::string>(stream.at("platform")), "unknown");
    EXPECT_EQ(std::get<std::int64_t>(stream.at("seconds")), 12) << "timed from the first start";

    h.log.clear();
    h.presenter->selectPreviousScene();
    // From Scene 3 the step back lands on B. With no client left, the log holds the plain
    // selection without the extra event.
    EXPECT_EQ(withoutClipReports(h.log), (Strings{"router:B", "event:scene_select"}));
}

}  // namespace
}  // namespace sorven::mainscreen::test
