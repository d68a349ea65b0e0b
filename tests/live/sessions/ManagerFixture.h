// A capture-session manager on a virtual main loop, fed by stand-ins for the
// displays-and-windows browser, the camera list and the timeline, with
// screen sessions that only record what they are told. Camera sessions are
// real ones over fake cameras.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/live/capture/FakeCameras.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/platform/MainLoop.h"
#include "kit/platform/Uuid.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"

namespace sorven::test {

// Builds a manager whose inputs are Published values that a test sets by hand and whose clock
// moves when the test says so. A test changes scenes or content, advances the virtual loop, and
// the manager answers by calling switchInput, start, stop or updateFPS on the recording sessions
// its factory made. Those calls just store their arguments and count, and the test reads them back
// through screen() and state(). Camera sessions take the other factory and work against the shared
// FakeCameras registry.
class RecordingScreenSession final : public ScreenCaptureSessionProtocol {
public:
    AnyPublisher<std::optional<SampleBuffer>> output() const override { return output_.publisher(); }
    bool isRunning() const override { return running; }
    void start() override { running = true; }
    void stop() override { running = false; }
    void updateFPS(FPS value) override { fps = value; }
    // Counted apart from the legacy call, so a test can tell which form the manager used.
    void switchInput(const ScreenCaptureSessionInputType& to, const ShareableContent&) override {
        source = to;
        ++switches;
    }
    void switchInputLegacy(const ScreenCaptureSessionInputType& to) override {
        source = to;
        ++legacySwitches;
    }
    // Stands for a captured frame: the sample goes out through output() to whoever subscribed.
    void publish(SampleBuffer sample) { output_.set(std::move(sample)); }

    // False until start(), so a session that was made but never started reads as "stopped".
    bool running = false;
    FPS fps = FPS::standard;
    ScreenCaptureSessionInputType source;
    int switches = 0;
    int legacySwitches = 0;

private:
    Published<std::optional<SampleBuffer>> output_{std::nullopt};
};

// The defaults describe a window that gets a session once it has a title. Tests vary one property
// at a time; x moves the window without resizing it.
inline ShareableWindow window(std::uint32_t id, std::optional<std::string> title, double width = 400,
                              double height = 300, double x = 0) {
    ShareableWindow w;
    w.windowID = id;
    w.title = std::move(title);
    w.frame = {x, 0, width, height};
    w.windowLayer = 0;
    w.isOnScreen = true;
    w.owningApplication = "app";
    return w;
}

inline ShareableDisplay display(std::uint32_t id) { return ShareableDisplay{id, {0, 0, 1280, 720}}; }

// Each call allocates a new snapshot, so two equal contents never share a pointer and must be
// compared by value.
inline DisplaysAndWindowsBrowser::Content content(std::vector<ShareableDisplay> displays,
                                                  std::vector<ShareableWindow> windows) {
    return std::make_shared<const ShareableContentSnapshot>(
        ShareableContentSnapshot{std::move(displays), std::move(windows)});
}

inline std::shared_ptr<Scene> screenScene(const ScreenCaptureSessionInputType& source) {
    auto scene = Scene::make();
    scene->setBaseLayer(Scene::Layer::screen(std::make_shared<OverlayScreen>(source)));
    return scene;
}

// With nullopt the layer is still a camera layer, but one without a camera.
inline std::shared_ptr<Scene> cameraScene(std::optional<Camera> camera) {
    auto scene = Scene::make();
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(std::move(camera))));
    return scene;
}

// A fake camera of its own, unplugged at the end.
struct PluggedCamera {
    // The registry is shared by the whole process, so a fresh id keeps tests from meeting each
    // other's cameras.
    PluggedCamera() : id("fake-" + makeUuidString()) { plug(); }
    ~PluggedCamera() { FakeCameras::shared().unplug(id); }
    void plug() const { EXPECT_TRUE(FakeCameras::shared().plug({id, {}, 160, 120})); }
    void unplug() const { FakeCameras::shared().unplug(id); }
    // Describes the camera whether or not it is plugged in; a test has to keep plugging and the
    // published list in step itself.
    CaptureDevice device() const {
        return CaptureDevice{id, id, "", CaptureMediaType::video, true, CaptureDevice::Backend::fake};
    }
    std::string id;
};

struct ManagerFixture {
    explicit ManagerFixture(ScreenCaptureSession::Form form = ScreenCaptureSession::Form::modern) {
        CaptureSessionsManager::Environment environment;
        environment.cameras = cameras.publisher();
        environment.timeline = timeline;
        environment.shareableContent = shareableContent.publisher();
        environment.windows = windows.publisher();
        environment.displays = displays.publisher();
        environment.form = form;
        // These sessions use the real shared main loop, not the virtual one, so advancing main
        // does not drive them.
        environment.makeCameraSession = [] {
            return std::make_shared<VideoDeviceCaptureSession>(FakeCameras::shared(), MainLoop::shared());
        };
        environment.makeScreenSession = [] { return std::make_shared<RecordingScreenSession>(); };
        manager = std::make_unique<CaptureSessionsManager>(main, std::move(environment));
    }
    // The manager goes first, while the executor and publishers it was built on still exist.
    ~ManagerFixture() { manager.reset(); }

    // Past every debounce.
    void settle() { main.advance(std::chrono::seconds(1)); }
    // Edits the fixture's own project, even after a test has made another timeline current.
    void setScenes(SceneList scenes) { project->setScenes(std::move(scenes)); }
    // One second is longer than the debounce, so the manager has handled the content on return.
    void showContent(std::vector<ShareableDisplay> d, std::vector<ShareableWindow> w) {
        shareableContent.set(content(std::move(d), std::move(w)));
        settle();
    }

    // The pointer is borrowed: it stays valid while the manager keeps the session. An absent id or
    // a camera session gives null.
    RecordingScreenSession* screen(const std::string& id) const {
        auto table = manager->captureSessionDebugInfo();
        auto it = table.find(id);
        return it == table.end() ? nullptr : dynamic_cast<RecordingScreenSession*>(it->second.get());
    }
    // "standard", "idle", "stopped" or "absent".
    std::string state(const std::string& id) const {
        auto* session = screen(id);
        if (!session) return "absent";
        // Tested before the rate because stop() leaves fps as it was: a stopped session with fps
        // idle must read "stopped".
        if (!session->running) return "stopped";
        return session->fps == FPS::idle ? "idle" : "standard";
    }

    VirtualExecutor main;
    // Starts without a snapshot, which is different from a snapshot with empty lists.
    Published<DisplaysAndWindowsBrowser::Content> shareableContent{DisplaysAndWindowsBrowser::Content{}};
    Published<std::vector<WindowRecord>> windows;
    Published<std::vector<std::uint32_t>> displays;
    Published<std::vector<CaptureDevice>> cameras;
    std::shared_ptr<SceneListTimeline> project = std::make_shared<SceneListTimeline>();
    // Built from project, which therefore has to be declared above it.
    std::shared_ptr<LiveTimelineHolder> timeline = std::make_shared<LiveTimelineHolder>(project);
    std::unique_ptr<CaptureSessionsManager> manager;
};

}  // namespace sorven::test
