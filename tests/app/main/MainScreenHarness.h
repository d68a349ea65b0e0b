// The main screen module assembled headless: the real presenter and
// interactor (through the wire-frame) on a virtual main loop, with a fake
// view, fake ports, the real analytics wrapper over a recording client, and
// the router and the save recorded in one log with the events, so a test
// can read what happened in which order. The router stand-in hears both of
// the router's inputs: an edited scene handed to it, and each new current
// scene of the project it follows (the same scene once, as the router does).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/main/presenter/EventTracking.h"
#include "app/main/presenter/MainWireFrame.h"
#include "kit/messages/NetworkDevice.h"
#include "kit/platform/VirtualExecutor.h"
#include "kit/platform/reactive/FrameStream.h"
#include "kit/scenes/OverlayCamera.h"
#include "tests/app/main/fakes/FakeDialogHost.h"
#include "tests/app/main/fakes/FakeHotKeys.h"
#include "tests/app/main/fakes/FakeMainView.h"
#include "tests/app/main/fakes/FakeUrlOpener.h"
#include "tests/app/main/fakes/RecordingAnalyticsClient.h"
#include "timeline/TimelineTestSupport.h"

namespace sorven::mainscreen::test {

using Lens = DeviceInformation::CaptureDeviceType;

// Without `selected` the phone reports neither a current lens nor a list of lenses. With it, one
// lens object serves as both the selected lens and the only entry of the list, and `depth` applies
// to that lens. The name is built from the id: "P1" gives "Phone P1".
inline Camera phone(const std::string& id, std::optional<Lens> selected = std::nullopt, bool depth = false) {
    DeviceInformation::CaptureDevicePtr lens;
    std::optional<std::vector<DeviceInformation::CaptureDevicePtr>> lenses;
    if (selected) {
        lens = std::make_shared<DeviceInformation::CaptureDevice>(*selected, depth, false);
        lenses = std::vector<DeviceInformation::CaptureDevicePtr>{lens};
    }
    auto information = DeviceInformation::make(std::nullopt, std::nullopt, std::nullopt, lens, lenses);
    return Camera::networkCamera(NetworkDevice::make(id, "Phone " + id, information));
}

inline VideoCaptureDevicePtr webcam(const std::string& id, const std::string& name) {
    return std::make_shared<VideoCaptureDevice>(id, name);
}

// An empty `camera` still gives the scene a camera layer, one with no device chosen, which differs
// from a scene that has no base layer.
inline std::shared_ptr<Scene> cameraScene(const std::string& title, std::optional<Camera> camera) {
    auto scene = Scene::make(title);
    scene->setBaseLayer(Scene::Layer::camera(std::make_shared<OverlayCamera>(camera)));
    return scene;
}

// Events go to the log by name, then on through the real wrapper.
class LoggingSink final : public EventSink {
public:
    // Both arguments are kept as references, so the log and the wrapper must outlive the sink. The
    // harness ensures this by declaring them above it.
    LoggingSink(std::vector<std::string>& log, EventTracking& tracking) : log_(log), tracking_(tracking) {}
    void track(const std::string& event, const std::optional<AnalyticsProperties>& properties) override {
        // The log is written before the event is passed on, so an event takes its place among the
        // saves and router calls at the moment it is sent, even if the wrapper then drops it.
        log_.push_back("event:" + event);
        tracking_.track(event, properties);
    }

private:
    std::vector<std::string>& log_;
    EventTracking& tracking_;
};

// The environment's callbacks capture `this`, so the harness has to stay at one address and
// outlive the module it builds. Tests steer the module through the public fields and drive its
// queued work with `main.runPending()`.
class MainScreenHarness {
public:
    MainScreenHarness() {
        surroundings.newProject = folder / "Project.sorven";
        // Set up with the default configuration, the wrapper adds no lifecycle events, so the
        // client's names hold just what the module tracked.
        tracking.setup(analytics);
    }
    ~MainScreenHarness() {
        // The module is released while the fakes, streams and log it refers to still exist. The
        // view's own handle to the presenter is dropped too, since that handle could otherwise
        // keep the presenter alive after the harness lets go.
        presenter.reset();
        if (view) view->presenter.reset();
        view.reset();
    }

    // A project of scenes titled as given, the first current.
    std::shared_ptr<Timeline> project(const std::vector<std::string>& titles) {
        std::vector<std::shared_ptr<Scene>> scenes;
        for (const auto& title : titles) scenes.push_back(Scene::make(title));
        return projectOf(scenes);
    }
    // `scenes` must not be empty, because its first element becomes the current scene. The current
    // scene is set after the list, so it already belongs to the project when it is chosen.
    std::shared_ptr<Timeline> projectOf(const std::vector<std::shared_ptr<Scene>>& scenes) {
        auto timeline = surroundings.makeProject();
        timeline->setScenes(scenes);
        timeline->setCurrentScene(scenes.front());
        return timeline;
    }

    // Most callbacks read a field when called, so a test may change `gridOn`, `watermark` or `now`
    // after the build. The publishers and plain pointers are taken here once, so `timelines` and
    // `screenCapture` must be set before `build`.
    MainWireFrame::Environment environment() {
        MainWireFrame::Environment e;
        auto& p = e.presenter;
        // `currentTimeline` and `timelines` replace the harness's own project as a pair. Setting
        // one alone would let the project the presenter reads differ from the one it is told
        // about.
        p.currentTimeline = [this] { return currentTimeline ? currentTimeline() : timeline.get(); };
        p.currentTimelinePublisher = timelines ? *timelines : timeline.publisher();
        p.timelineState = [this] { return surroundings.state; };
        // Counted as well as logged, because the log uses the same "router:" entry for a current
        // scene the router follows by itself. `sceneUpdates` counts only the scenes handed over
        // directly.
        p.sceneUpdated = [this](const std::shared_ptr<Scene>& scene) {
            ++sceneUpdates;
            log.push_back("router:" + (scene ? scene->title() : std::string("none")));
        };
        p.saveCurrentTimeline = [this] {
            // Logged before the test's hook runs, so anything the hook writes to the log comes
            // after "save".
            log.push_back("save");
            if (save) save();
        };
        p.programPictures = pictures.publisher();
        p.recordingStatus = recording.publisher();
        p.isConnectedOverUSB = [this](const NetworkDevice& device) { return usbPhones.count(device.deviceID()) != 0; };
        // The link numbers that key the phones are dropped, and the presenter gets the cameras
        // alone, in the order of the container.
        p.connectedPhones = [this] {
            std::vector<Camera> cameras;
            for (const auto& [link, camera] : phones.get()) cameras.push_back(camera);
            return cameras;
        };
        p.cameraGridOn = [this] { return gridOn; };
        p.hasCapableGPU = [this] { return capableGPU; };
        p.supportsThemeFilters = [] { return true; };
        // The clock stands still until a test changes `now`, so time-dependent behaviour can be
        // checked without waiting.
        p.now = [this] { return now; };
        // The handlers are kept so that a test can play a client connecting or leaving. Cancelling
        // the observation empties `dalStarted`, which a test can read as the sign that the
        // presenter stopped listening.
        p.observeVirtualCameraClients = [this](auto started, auto stopped) {
            dalStarted = std::move(started);
            dalStopped = std::move(stopped);
            return Cancellable([this] { dalStarted = nullptr; });
        };
        p.observeSignIn = [this](auto signedIn, auto signedOut) {
            // The parameters have the same names as the fields, so `this->` is needed: without it
            // each handler would be assigned to itself and the fields would stay empty.
            this->signedIn = std::move(signedIn);
            this->signedOut = std::move(signedOut);
            return Cancellable([this] { this->signedIn = nullptr; });
        };
        p.dialogs = &dialogs;
        p.main = &main;
        p.sendToPhone = [this](SorvenMessage message, const NetworkDevice& phone) {
            // An entry names the message's case and the receiving device, as in "send:<case>:P1".
            // The message is copied to `sentToPhones` before the hook receives it by move.
            log.push_back("send:" + std::string(caseName(sorvenMessageType(message))) + ":" + phone.deviceID());
            sentToPhones.push_back(message);
            if (sendToPhone) sendToPhone(std::move(message), phone);
        };
        p.startLocalCameraSessions = [this] { log.push_back("startCameraSessions"); };
        p.stopUnusedCaptureSessions = [this] { log.push_back("stopUnusedSessions"); };
        p.hideImageOverlay = [this](const auto& scene) { log.push_back("hideImageOverlay:" + scene->title()); };
        p.hideTextOverlay = [this](const auto& scene) { log.push_back("hideTextOverlay:" + scene->title()); };
        p.updateFaceRecognitionRequests = [this] { log.push_back("faceRequests"); };
        p.updatePersonSegmentationRequests = [this] { log.push_back("segmentationRequests"); };
        p.reloadFilmstrip = [this](const UuidBytes&) { log.push_back("filmstrip"); };
        p.setCameraGridOn = [this](bool on) { gridOn = on; };
        p.watermarkOn = [this] { return watermark; };
        p.setWatermarkOn = [this](bool on) { watermark = on; };
        p.alwaysOnTop = [this] { return floating; };
        p.setAlwaysOnTop = [this](bool on) { floating = on; };
        p.screenCapture = screenCapture;

        auto& i = e.interactor;
        i.videoInputs = videoInputs.publisher();
        i.currentVideoInputs = [this] { return videoInputs.get(); };
        i.phones = phones.publisher();
        // USB is looked up by link number here but by device id for the presenter, in two separate
        // sets. A phone meant to be on USB for both needs an entry in each.
        i.isLinkOverUSB = [this](std::int64_t link) { return usbLinks.count(link) != 0; };
        i.receivedMessages = messages.publisher();
        i.currentScene = [this] {
            // Asks the presenter's copy of the environment, so presenter and interactor agree on
            // the project even when a test replaces `currentTimeline`. Without a project the scene
            // is null.
            auto project = presenterEnvironment_.currentTimeline();
            return project ? project->currentScene() : nullptr;
        };
        i.watermarkOn = [this] { return watermark; };
        i.hotKeys = &hotKeys;
        i.urlOpener = &urls;
        i.events = &sink;
        i.main = &main;
        // This copy must be stored before the module runs, because the interactor's `currentScene`
        // callback calls through it.
        presenterEnvironment_ = e.presenter;
        return e;
    }

    // Builds the module around a fresh view and runs what its load queued.
    void build() {
        view = std::make_shared<FakeMainView>();
        auto e = environment();
        // The router's watch is in place before the module exists, so scene changes made while it
        // loads are logged too. The publisher also has to be read before the environment is moved
        // away on the next step.
        followCurrentScenes(e.presenter.currentTimelinePublisher);
        presenter = MainWireFrame::createModule(view, std::move(e));
        main.runPending();
    }

    // The names of the events sent, in order.
    std::vector<std::string> events() const { return analytics->names(); }
    std::optional<AnalyticsProperties> lastProperties(const std::string& name) const {
        // The search runs to the end and keeps the latest match. None means either that no such
        // event was sent or that the latest one had no properties.
        std::optional<AnalyticsProperties> found;
        for (const auto& event : analytics->events())
            if (event.name == name) found = event.properties;
        return found;
    }
    void sendWatchAction(WatchAction::ActionType type) {
        // The action enters through the stream of received phone messages, so the interactor
        // handles it as it would one from a connected device.
        messages.send(IdentifiableNetworkMessage{1, "PHONE", SorvenMessage(WatchAction(type))});
    }

    // Declaration order matters from here on: members are destroyed in reverse, so the folder
    // outlives the surroundings that point into it, and the log outlives the sink and the watches
    // that write to it.
    sorven::test::TempDir folder;
    sorven::test::FakeSurroundings surroundings;
    // Work queued on this loop waits until a test runs it, which makes the moment before and the
    // moment after a queued step both observable.
    VirtualExecutor main;
    Published<std::shared_ptr<Timeline>> timeline{nullptr};
    // When set, the project the presenter reads (the real timeline manager's).
    std::function<std::shared_ptr<Timeline>()> currentTimeline;
    std::optional<AnyPublisher<std::shared_ptr<Timeline>>> timelines;
    std::function<void()> save;
    Published<std::vector<VideoCaptureDevicePtr>> videoInputs{std::vector<VideoCaptureDevicePtr>{}};
    Published<ConnectionGroup::Cameras> phones{ConnectionGroup::Cameras{}};
    std::set<std::string> usbPhones;
    std::set<std::int64_t> usbLinks;
    FrameStream<std::optional<IdentifiableNetworkMessage>> messages;
    FrameStream<std::optional<SampleBuffer>> pictures;
    Published<std::optional<RecordingStatus>> recording{std::nullopt};
    std::function<void(const UuidBytes&)> dalStarted;
    std::function<void(const UuidBytes&, const std::optional<std::string>&)> dalStopped;
    std::function<void(const std::string&)> signedIn;
    std::function<void()> signedOut;
    bool gridOn = false;
    bool capableGPU = true;
    bool watermark = true;
    bool floating = false;
    // What the presenter sent to phones, in order; passed on when set.
    std::vector<SorvenMessage> sentToPhones;
    std::function<void(SorvenMessage, const NetworkDevice&)> sendToPhone;
    double now = 1000;
    // Asked before the screen-share drawer opens; nothing is asked without one.
    ScreenCaptureAccess* screenCapture = nullptr;

    FakeHotKeys hotKeys;
    FakeUrlOpener urls;
    FakeDialogHost dialogs;
    std::shared_ptr<RecordingAnalyticsClient> analytics = std::make_shared<RecordingAnalyticsClient>();
    EventTracking tracking;
    std::vector<std::string> log;
    // Scenes handed to the router's `sceneUpdated`.
    int sceneUpdates = 0;
    LoggingSink sink{log, tracking};

    std::shared_ptr<FakeMainView> view;
    std::shared_ptr<MainPresenter> presenter;

private:
    // Follows the current scene of the latest project only: a new project first cancels the watch
    // on the former one, and a null project leaves nothing watched. Without the cancel, a project
    // already replaced could still write router entries.
    void followCurrentScenes(const AnyPublisher<std::shared_ptr<Timeline>>& projects) {
        projectWatch_ = projects.sink([this](const std::shared_ptr<Timeline>& project) {
            currentSceneWatch_.cancel();
            if (!project) return;
            // Null scenes are filtered out before duplicates are removed, because the comparison
            // dereferences both pointers. Scenes are compared by value, so an equal scene held by
            // another pointer is not logged again.
            currentSceneWatch_ =
                project->currentScenePublisher()
                    .filter([](const std::shared_ptr<Scene>& scene) { return scene != nullptr; })
                    .removeDuplicates(
                        [](const std::shared_ptr<Scene>& a, const std::shared_ptr<Scene>& b) { return *a == *b; })
                    .sink([this](const std::shared_ptr<Scene>& scene) { log.push_back("router:" + scene->title()); });
        });
    }

    MainPresenter::Environment presenterEnvironment_;
    // Declared last, the watches are destroyed first, so no scene change can reach the log after
    // it is gone.
    Cancellable currentSceneWatch_;
    Cancellable projectWatch_;
};

}  // namespace sorven::mainscreen::test
