// The capture sessions linked to a real timeline manager through
// TimelineManagerLiveLink: the screens that run are the base layers of the
// manager's project, following an edit of its scenes and a switch to
// another project.
#include "kit/wiring/TimelineManagerLiveLink.h"

#include <gtest/gtest.h>

#include "kit/live/capture/FakeCameras.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/TimelineManager.h"
#include "support/TestSupport.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;

// A screen session that captures nothing. Starting and stopping only set a flag, so isRunning()
// shows the last request made to the session, and its output holds no picture.
struct LinkScreenSession final : ScreenCaptureSessionProtocol {
    AnyPublisher<std::optional<SampleBuffer>> output() const override { return output_.publisher(); }
    bool isRunning() const override { return running; }
    void start() override { running = true; }
    void stop() override { running = false; }
    void updateFPS(FPS) override {}
    void switchInput(const ScreenCaptureSessionInputType&, const ShareableContent&) override {}
    void switchInputLegacy(const ScreenCaptureSessionInputType&) override {}
    bool running = false;
    Published<std::optional<SampleBuffer>> output_{std::nullopt};
};

std::shared_ptr<Scene> linkScreenScene(std::uint32_t display) {
    auto scene = Scene::make();
    scene->setBaseLayer(
        Scene::Layer::screen(std::make_shared<OverlayScreen>(ScreenCaptureSessionInputType::display(display))));
    return scene;
}

TEST(TimelineManagerLiveLinkTest, TheScreensThatRunAreThoseOfTheManagersProject) {
    test::configureConstantsForTests();
    test::TempDir folder;
    // The settings of this process (bound at their first use), private to the
    // test and kept to its end.
    static test::TempDir liveLinkConfig;
    // The variable has to be set before the next line, whose access to the settings may be the
    // first in this process. Set later, it would leave them bound to another folder.
    setenv("XDG_CONFIG_HOME", liveLinkConfig.path().c_str(), 1);
    // With no last opened project stored, the manager does not start from a path left by earlier
    // use.
    PersistentSettings::lastOpenedTimelinePath().setWrappedValue(std::nullopt);
    int projects = 0;
    auto environment = ProjectContext::standalone();
    // Each call counts up, giving P1.sorven, then P2.sorven, so no two new projects share a path
    // in the temporary folder.
    environment->newProjectURL = [&] { return folder / ("P" + std::to_string(++projects) + ".sorven"); };
    environment->videoInputs = [] { return std::vector<VideoCaptureDevicePtr>{}; };
    // The manager's first project gets this scene on display 1, which is why the first check below
    // expects display_1.
    environment->defaultScenes = [] { return std::vector<std::shared_ptr<Scene>>{linkScreenScene(1)}; };

    {
        TimelineManager::Dependencies dependencies;
        dependencies.context = environment;
        TimelineManager timelines(std::move(dependencies), MainLoop::shared());
        // The link asks for the manager through this function and gets a reference to the local
        // object. The manager is declared before everything that holds the link, so it is
        // destroyed after them.
        auto link = std::make_shared<TimelineManagerLiveLink>([&]() -> TimelineManager& { return timelines; });
        EXPECT_EQ(link->currentTimeline()->scenes(), timelines.currentTimeline()->scenes());

        // The sessions manager runs on this virtual executor, whose time moves only when advance()
        // is called. Every change below is therefore followed by an advance of one second before
        // the running screens are read.
        VirtualExecutor main;
        // Displays 1 and 2 lie side by side, each 1280 by 720, and there are no windows. Both
        // displays are on offer throughout, so the project's scenes decide which one runs.
        Published<DisplaysAndWindowsBrowser::Content> content{std::make_shared<const ShareableContentSnapshot>(
            ShareableContentSnapshot{{{1, {0, 0, 1280, 720}}, {2, {1280, 0, 1280, 720}}}, {}})};
        Published<std::vector<WindowRecord>> windows;
        Published<std::vector<std::uint32_t>> displays;
        Published<std::vector<CaptureDevice>> cameras;
        CaptureSessionsManager::Environment sessionsEnvironment;
        sessionsEnvironment.cameras = cameras.publisher();
        sessionsEnvironment.timeline = link;
        sessionsEnvironment.shareableContent = content.publisher();
        sessionsEnvironment.windows = windows.publisher();
        sessionsEnvironment.displays = displays.publisher();
        sessionsEnvironment.form = ScreenCaptureSession::Form::modern;
        sessionsEnvironment.makeCameraSession = [] {
            return std::make_shared<VideoDeviceCaptureSession>(FakeCameras::shared(), MainLoop::shared());
        };
        sessionsEnvironment.makeScreenSession = [] { return std::make_shared<LinkScreenSession>(); };
        CaptureSessionsManager sessions(main, std::move(sessionsEnvironment));

        // Collects the names of the sessions that run at the time of the call, in the order the
        // debug information lists them. A session that exists but is stopped is left out.
        auto running = [&] {
            std::vector<std::string> ids;
            for (const auto& [id, session] : sessions.captureSessionDebugInfo())
                if (session->isRunning()) ids.push_back(id);
            return ids;
        };
        main.advance(1s);
        EXPECT_EQ(running(), std::vector<std::string>{"display_1"});

        const auto first = timelines.currentTimeline();
        // The edit replaces the whole list of scenes in the same project, so display 1 must stop
        // as display 2 starts.
        first->setScenes({linkScreenScene(2)});
        main.advance(1s);
        EXPECT_EQ(running(), std::vector<std::string>{"display_2"});

        // The second project gets its scenes before it becomes the current one, so the switch
        // alone has to bring both displays up, with no later edit to help.
        auto other = Timeline::make(timelines.projectContext());
        other->setScenes({linkScreenScene(1), linkScreenScene(2)});
        timelines.setCurrentTimeline(other);
        main.advance(1s);
        EXPECT_EQ(running(), (std::vector<std::string>{"display_1", "display_2"}));
        // The old project's edits no longer count.
        first->setScenes({});
        // If the sessions still followed the first project, its empty list of scenes would stop
        // both displays during this second.
        main.advance(1s);
        EXPECT_EQ(running(), (std::vector<std::string>{"display_1", "display_2"}));
    }
    // Runs whatever is still queued on the shared main loop after the manager and the sessions are
    // gone, while the folder and the counter that the project functions refer to still exist.
    MainLoop::shared().runFor(50ms);
}

}  // namespace
}  // namespace sorven
