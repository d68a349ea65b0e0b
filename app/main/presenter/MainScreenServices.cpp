/*
 * Connects the main screen to the running engine: it fills one environment with closures,
 * publishers and pointers, so that the presenter and interactor reach timelines, router,
 * recordings, phones and settings without naming those classes. Getters ask the engine at the
 * moment of the call, while publishers are taken once, when the environment is built. Two small
 * observer classes turn notification interfaces into plain callbacks, and each registration is
 * handed back as a Cancellable that undoes it. Most closures hold references, so the engine and
 * the notification center must outlive the environment.
 */
#include "app/main/presenter/MainScreenServices.h"

#include <chrono>

#include "kit/account/UserLoggedStateChanges.h"
#include "kit/compositing/vision/VisionGate.h"
#include "kit/core/DALChanges.h"
#include "kit/core/SorvenNotificationCenter.h"
#include "kit/link/server/NetworkServerManager.h"
#include "kit/link/usbmux/USBNetworkConnection.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/capture/VideoDeviceCaptureSession.h"
#include "kit/live/router/AVServerRouter.h"
#include "kit/live/screen/X11Connection.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/filmstrip/FilmstripManager.h"
#include "kit/timeline/recording/RecordingManager.h"

namespace sorven::mainscreen {

namespace {

// Forwards the virtual-camera clients' notices, on the thread that sends them.
class VirtualCameraClients final : public DALChanges {
public:
    using Started = std::function<void(const UuidBytes&)>;
    using Stopped = std::function<void(const UuidBytes&, const std::optional<std::string>&)>;
    // The callbacks run on the sender's thread, but the presenter's dalClientStarted and
    // dalClientStopped check for the main thread, so a callback leading there has to change
    // threads first.
    VirtualCameraClients(Started started, Stopped stopped)
        : started_(std::move(started)), stopped_(std::move(stopped)) {}
    void dalClientDidStart(const UuidBytes& client) override { started_(client); }
    void dalClientDidStop(const UuidBytes& client, const std::optional<std::string>& processName) override {
        stopped_(client, processName);
    }

private:
    // Both are fixed at construction and called without a check for empty, so a registration has
    // to supply the two of them.
    const Started started_;
    const Stopped stopped_;
};

// Forwards sign-in and sign-out, which the sign-in state sends on the main loop.
class SignIns final : public UserLoggedStateChanges {
public:
    SignIns(std::function<void(const std::string&)> signedIn, std::function<void()> signedOut)
        : signedIn_(std::move(signedIn)), signedOut_(std::move(signedOut)) {}
    // Only the name goes on, which is what the signed-in toast needs; the rest of the user stays
    // here.
    void userLoggedIn(const User& user) override { signedIn_(user.name); }
    void userLoggedOut() override { signedOut_(); }

private:
    const std::function<void(const std::string&)> signedIn_;
    const std::function<void()> signedOut_;
};

}  // namespace

// Access is tested by trying to open a display connection: null means that no X11 server could be
// reached.
bool X11ScreenCaptureAccess::preflight() const { return X11Connection::open() != nullptr; }

// Services and events are used by reference or address, so what they refer to must live as long as
// the result. The ports' members are copied into the environment, so the ports struct itself may
// go once this returns.
MainWireFrame::Environment standardMainScreenEnvironment(Engine& engine, const ProcessServices& services,
                                                         EventSink& events, const MainScreenPorts& ports) {
    auto& main = services.main;
    auto& server = engine.links();
    auto& browser = engine.devices();
    auto& timelines = engine.timelines();
    auto& router = engine.videoRouter();
    auto& recordings = engine.recordings();
    auto& sessions = engine.captureSessions();
    MainWireFrame::Environment e;

    auto& p = e.presenter;
    // Asked afresh at each call, so a timeline that replaces the current one is picked up without
    // rebuilding the environment.
    p.currentTimeline = [&timelines] { return timelines.currentTimeline(); };
    p.currentTimelinePublisher = timelines.currentTimelinePublisher();
    p.timelineState = [&timelines] { return timelines.state(); };
    p.sceneUpdated = [&router](const std::shared_ptr<Scene>& scene) { router.sceneUpdated(scene); };
    p.saveCurrentTimeline = [&timelines] { timelines.saveCurrentTimeline(); };
    p.programPictures = router.currentRenderedSampleBufferPublisher();
    p.recordingStatus = recordings.recordingStatusPublisher();
    // The failure's message comes first, then one line for each keep report. With neither, the
    // string is empty and the presenter's dialog leaves the cause out.
    p.recordingFailureReason = [&recordings] {
        const auto failure = recordings.lastFailure();
        std::string reason = failure ? failure.message() : std::string();
        for (const auto& report : recordings.lastKeepReports()) reason += "\n" + Recorder::keepReportText(report);
        return reason;
    };
    p.recordingDestinationLost = recordings.destinationLostPublisher();
    // Short, for a toast: the folder's own name and why.
    p.recordingKeepRefusals = [&recordings] {
        // Refusals are joined by "; " with none before the first: two refused folders could give
        // "Movies: No space left on device; Backup: Permission denied". An empty string means
        // nothing was refused or no outlook exists, and the toast then drops its parentheses.
        std::string refusals;
        if (const auto outlook = recordings.lastKeepOutlook())
            for (const auto& refusal : outlook->refused)
                refusals +=
                    (refusals.empty() ? "" : "; ") + refusal.folder.filename().string() + ": " + refusal.why.message();
        return refusals;
    };
    p.recordedPictures = [&recordings] {
        const auto counts = recordings.lastPictureCounts();
        // Filled by position, offered before written. The presenter subtracts written from
        // offered: 100 offered and 97 written are told as 3 lost, so the order here must match the
        // struct's.
        return mainscreen::MainPresenter::RecordedPictures{counts.offered, counts.written};
    };
    // From the last save already finished on: a project that could not be
    // saved at launch is told as well.
    p.projectSaveResults = timelines.lastSaveErrorPublisher();
    p.isConnectedOverUSB = [&server](const NetworkDevice& device) {
        return server.connectionGroup().isNetworkDeviceConnectedOverUSB(device);
    };
    p.connectedPhones = [&server] {
        std::vector<Camera> phones;
        // The link number is dropped and repeated phones are not merged here; the presenter passes
        // the list through uniqueCameras for the drawer.
        for (const auto& [link, camera] : server.connectionGroup().connectedCameras()) phones.push_back(camera);
        return phones;
    };
    // A grid setting without a stored value reads as off; the watermark's getter below falls back
    // to on.
    p.cameraGridOn = [] { return PersistentSettings::cameraGridOn().wrappedValue().value_or(false); };
    p.hasCapableGPU = [] { return vision::isVisionCapable(); };
    p.supportsThemeFilters = [] { return SharedGpu::supportsColorAttachmentFragmentInput(); };
    p.now = [] {
        using namespace std::chrono;
        // Wall-clock seconds since 1970, with fractions. The presenter turns this value into the
        // local time in a snapshot's name, which a steady clock could not give, and also subtracts
        // two of them for a virtual-camera client's duration.
        return duration<double>(system_clock::now().time_since_epoch()).count();
    };
    auto& notifications = services.notifications;
    p.observeVirtualCameraClients = [&notifications](VirtualCameraClients::Started started,
                                                     VirtualCameraClients::Stopped stopped) {
        auto observer = std::make_shared<VirtualCameraClients>(std::move(started), std::move(stopped));
        notifications.registerObserver<DALChanges>(observer);
        // The closure holds the observer, so it lives as long as the Cancellable can still
        // unregister it, and the object removed is the very one registered.
        return Cancellable([&notifications, observer] { notifications.unregisterObserver<DALChanges>(observer); });
    };
    p.observeSignIn = [&notifications](std::function<void(const std::string&)> signedIn,
                                       std::function<void()> signedOut) {
        // Same ownership as for the virtual-camera clients: the returned Cancellable keeps the
        // observer and unregisters it.
        auto observer = std::make_shared<SignIns>(std::move(signedIn), std::move(signedOut));
        notifications.registerObserver<UserLoggedStateChanges>(observer);
        return Cancellable(
            [&notifications, observer] { notifications.unregisterObserver<UserLoggedStateChanges>(observer); });
    };
    p.dialogs = ports.dialogs;
    p.main = &main;
    p.sendToPhone = [&server](SorvenMessage message, const NetworkDevice& phone) {
        server.send(std::move(message), phone);
    };
    p.startLocalCameraSessions = [&sessions] { sessions.startAllCaptureSessions<VideoDeviceCaptureSession>(); };
    p.stopUnusedCaptureSessions = [&sessions] { sessions.stopUnusedCaptureSessions(); };
    p.hideImageOverlay = [&router](const std::shared_ptr<Scene>& scene) { router.hideImageOverlay(scene); };
    p.hideTextOverlay = [&router](const std::shared_ptr<Scene>& scene) { router.hideTextOverlay(scene); };
    p.updateFaceRecognitionRequests = [&router] { router.updateFaceRecognitionRequests(); };
    p.updatePersonSegmentationRequests = [&router] { router.updatePersonSegmentationRequests(); };
    // The filmstrip manager is looked up once, here, and its reference kept, unlike the timeline,
    // which is fetched on each call.
    p.reloadFilmstrip = [&filmstrip = engine.filmstrip()](const UuidBytes& scene) {
        filmstrip.reloadFilmstripForScenes(scene);
    };
    p.setCameraGridOn = [](bool on) { PersistentSettings::cameraGridOn().setWrappedValue(on); };
    p.watermarkOn = [] { return PersistentSettings::watermarkOn().wrappedValue().value_or(true); };
    p.setWatermarkOn = [](bool on) { PersistentSettings::watermarkOn().setWrappedValue(on); };
    p.alwaysOnTop = [] { return PersistentSettings::alwaysOnTop().wrappedValue().value_or(false); };
    p.setAlwaysOnTop = [](bool on) { PersistentSettings::alwaysOnTop().setWrappedValue(on); };
    p.snapshot = [&router](const std::shared_ptr<Scene>& scene) { return router.snapshot(scene); };
    // Captures the library pointer itself, so the closure does not depend on the services struct.
    p.libraryFolder = [library = services.library] { return library->rootURL(); };
    // The environment stores only a raw pointer to this object. Being static, it outlasts this
    // call, and every environment built here shares it.
    static X11ScreenCaptureAccess screenCapture;
    p.screenCapture = &screenCapture;

    auto& i = e.interactor;
    // The publisher's device lists pass through sceneDevices before the interactor sees them;
    // currentVideoInputs is the direct question for what is attached now.
    i.videoInputs = browser.videoInputsPublisher().map(CaptureDeviceBrowser::sceneDevices);
    i.currentVideoInputs = [&browser] { return browser.attachedVideoDevices(); };
    i.phones = server.connectionGroup().connectedCamerasPublisher();
    i.isLinkOverUSB = [&server](std::int64_t link) {
        // Kept in a local so that find and end refer to the same map.
        const auto links = server.connectionGroup().connections();
        const auto found = links.find(link);
        // A link that is no longer listed answers false, just like one whose connection is not the
        // USB class.
        return found != links.end() && dynamic_cast<const USBNetworkConnection*>(found->second.get()) != nullptr;
    };
    i.receivedMessages = server.receivedMessagePublisher();
    i.currentScene = [&timelines] {
        const auto timeline = timelines.currentTimeline();
        // Without a timeline there is no current scene, so callers must expect null.
        return timeline ? timeline->currentScene() : nullptr;
    };
    // Uses the same fallback as the presenter's getter, so both read an unset watermark as on.
    i.watermarkOn = [] { return PersistentSettings::watermarkOn().wrappedValue().value_or(true); };
    i.hotKeys = ports.hotKeys;
    i.urlOpener = ports.urlOpener;
    i.events = &events;
    i.main = &main;
    return e;
}

}  // namespace sorven::mainscreen
