/*
 * Keeps the table of capture sessions in step with the camera list and the project, and merges
 * their output into three streams tagged with the source id. A camera list makes or finds a
 * session per camera, gives it a fresh input and starts it if a scene shows it; a new project
 * renews the screen observation. Start and stop requests compare the table with the sources the
 * scenes use at that moment. The table is touched on the main loop only, while the frame, face and
 * mask callbacks run on the sessions' threads and go straight to the streams.
 */
#include "kit/live/sessions/CaptureSessionsManager.h"

#include <algorithm>

#include "kit/core/GlobalStats.h"
#include "kit/core/Log.h"
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/capture/CaptureDeviceFilters.h"
#include "kit/live/capture/FakeCameras.h"
#include "kit/platform/Check.h"
#include "kit/platform/MainLoop.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"

namespace sorven {

namespace {

// The local camera a camera layer shows: the device it names, else its
// unique id while that camera is listed now.
std::optional<std::string> localCameraID(const Scene& scene, const std::set<std::string>& listed) {
    // The layer may be of another kind, or be a camera layer that holds nothing; both are checked
    // before it is followed.
    auto layer = scene.baseLayer();
    if (!layer || !layer->cameraLayer() || !*layer->cameraLayer()) return std::nullopt;
    auto camera = (*layer->cameraLayer())->camera();
    if (!camera) return std::nullopt;
    // A device the camera names counts even when it is not listed; a bare id counts only while it
    // is. With nothing listed, a camera with device "A" yields "A", and one with only the local id
    // "A" yields nothing.
    if (auto device = camera->captureDevice()) return device->uniqueID();
    if (auto id = camera->localDeviceID(); id && listed.count(*id)) return id;
    return std::nullopt;
}

}  // namespace

CaptureSessionsManager::Environment CaptureSessionsManager::Environment::standard(
    CaptureDeviceBrowser& devices, DisplaysAndWindowsBrowser& screens, std::shared_ptr<LiveTimelineManager> timeline,
    const FakeCameras& fakeCameras) {
    Environment environment;
    environment.cameras = excludingSorvenDAL(devices.videoInputsPublisher());
    environment.timeline = std::move(timeline);
    environment.shareableContent = screens.shareableContentPublisher();
    environment.windows = screens.windowsPublisher();
    environment.displays = screens.displaysPublisher();
    environment.form = ScreenCaptureSession::formFromSettings();
    // Holds `fakeCameras` by reference, so that object has to live as long as sessions can be
    // made. makeScreenSession is left empty here, and the constructor fills it in from `form`.
    environment.makeCameraSession = [&fakeCameras] {
        return std::make_shared<VideoDeviceCaptureSession>(fakeCameras, MainLoop::shared());
    };
    return environment;
}

CaptureSessionsManager::CaptureSessionsManager(Executor& main, Environment environment)
    : environment_(std::move(environment)), main_(main) {
    SORVEN_CHECK(environment_.makeCameraSession != nullptr);
    // The defaults have to be in place before observeDevices(), because a list delivered during
    // the subscription is handled at once and already needs the project and the session factory.
    if (!environment_.timeline) environment_.timeline = std::make_shared<LiveTimelineHolder>();
    if (!environment_.makeScreenSession) {
        const auto form = environment_.form;
        environment_.makeScreenSession = [form, main = &main_] {
            return std::make_shared<ScreenCaptureSession>(*main, form);
        };
    }
    observeDevices();
    cancellables_.insert(environment_.timeline->currentTimelinePublisher().sink(
        safety_.bind([this](const std::shared_ptr<LiveTimeline>& timeline) { timelineDidChange(timeline); })));
}

CaptureSessionsManager::~CaptureSessionsManager() {
    // Comes first, so that callbacks bound to safety_ are cut off before the sets and the table
    // they work with are emptied. The subscriptions then end before the sessions that feed them.
    safety_.cancel();
    sceneCancellables_.cancelAll();
    cancellables_.cancelAll();
    sessionCancellables_.clear();
    captureSessions_.clear();
}

void CaptureSessionsManager::observeDevices() {
    // Lists come on the browser's queue; the table belongs to the main loop.
    // A list delivered on the main loop (the current one, at construction
    // there) is handled at once.
    cancellables_.insert(environment_.cameras.sink(safety_.bind([this](const std::vector<CaptureDevice>& cameras) {
        // The posted task carries its own copy of the list, since the reference is good only
        // during this call. It is wrapped once more because the manager may be gone by the time
        // the task runs.
        if (main_.isCurrent())
            observeDevices(cameras);
        else
            main_.post(safety_.wrap([this, cameras] { observeDevices(cameras); }));
    })));
}

// Named as the subscription it handles, so its log lines say where they
// come from.
void CaptureSessionsManager::observeDevices(const std::vector<CaptureDevice>& cameras) {
    // Filled completely before any session is looked at, because localCameraID() below decides by
    // this set. Sessions of cameras missing from the new list are left as they are.
    listedCameras_.clear();
    for (const auto& device : cameras) listedCameras_.insert(device.uniqueID);
    const auto scenes = environment_.timeline->currentTimeline()->scenes();
    for (const auto& device : cameras) {
        // Found or made before the input is tried, so a camera whose input fails still has its
        // session in the table. The others in the list are handled all the same.
        auto session = videoDeviceCaptureSession(device.uniqueID);
        std::string error;
        auto input = CaptureDeviceInput::make(device, &error);
        if (!input) {
            Log::error("Error creating input: " + error);
            continue;
        }
        // The input goes in before the start below. A camera plugged in again under the same id
        // keeps its old session, and with it the subscriptions, and only its input is new.
        session->switchVideoInput(*input);
        // One scene showing the camera is enough. When none does, the session is neither started
        // nor stopped here.
        for (const auto& scene : scenes)
            if (scene && localCameraID(*scene, listedCameras_) == device.uniqueID) {
                session->start();
                break;
            }
    }
}

void CaptureSessionsManager::timelineDidChange(const std::shared_ptr<LiveTimeline>& timeline) {
    // Ends the observation set up for the previous project before a new one begins, so the two
    // never act on the table together. With a null timeline nothing replaces it, and the sessions
    // stay in the state they are in.
    sceneCancellables_.cancelAll();
    if (!timeline) return;
    if (environment_.form == ScreenCaptureSession::Form::legacy)
        observeScreenSourcesLegacy(timeline);
    else
        observeScreenSources(timeline);
}

// The base-layer sources of all scenes, in scene order and with repeats: scenes showing camera A,
// window_7 and A again give A, window_7, A. The callers here only search the list, so repeats do
// no harm. It is worked out anew on each call and therefore follows edits to the scenes.
std::vector<std::string> CaptureSessionsManager::usedSourceIDs() const {
    std::vector<std::string> used;
    for (const auto& scene : environment_.timeline->currentTimeline()->scenes()) {
        if (!scene) continue;
        auto layer = scene->baseLayer();
        if (!layer) continue;
        // A scene with a screen layer counts for that screen alone; the camera is looked for only
        // when there is none.
        if (auto screen = layer->screenLayer(); screen && *screen)
            used.push_back((*screen)->source().id());
        else if (auto camera = localCameraID(*scene, listedCameras_))
            used.push_back(*camera);
    }
    return used;
}

// Returns the camera session of the id, making and wiring it on first use. It is handed out
// without an input and not started; both are the caller's part.
std::shared_ptr<VideoDeviceCaptureSession> CaptureSessionsManager::videoDeviceCaptureSession(const std::string& id) {
    if (auto it = captureSessions_.find(id); it != captureSessions_.end())
        if (auto camera = std::dynamic_pointer_cast<VideoDeviceCaptureSession>(it->second)) return camera;
    // Does nothing for a new id. If the id is held by a session of another type, this ends its
    // subscriptions, as otherwise two sessions would publish under one id.
    removeSession(id);
    auto session = environment_.makeCameraSession();
    auto& subscriptions = sessionCancellables_[id];
    // Runs on the session's thread, so it may use the id and the streams but not the table. Empty
    // values are held back, so subscribers are not sent one for a session that has no picture yet.
    subscriptions.insert(session->output().sink(safety_.bind([this, id](const std::optional<SampleBuffer>& frame) {
        if (frame) publishPicture(id, *frame);
    })));
    auto& vision = session->visionManager();
    subscriptions.insert(
        vision.faceObservationsPublisher().sink(safety_.bind([this, id](const std::optional<FaceObservations>& faces) {
            if (faces) faceObservationOutputs_.set(FaceObservationOutput{id, *faces});
        })));
    subscriptions.insert(
        vision.personSegmentationMaskPublisher().sink(safety_.bind([this, id](const std::optional<PixelBuffer>& mask) {
            if (mask) personSegmentationMaskOutputs_.set(PersonSegmentationMaskOutput{id, *mask});
        })));
    captureSessions_[id] = session;
    return session;
}

// The counterpart for displays and windows, with pictures only and no vision streams. An existing
// entry is accepted by its protocol, so whatever makeScreenSession returns is found again.
std::shared_ptr<ScreenCaptureSessionProtocol> CaptureSessionsManager::screenCaptureSession(const std::string& id) {
    if (auto it = captureSessions_.find(id); it != captureSessions_.end())
        if (auto screen = std::dynamic_pointer_cast<ScreenCaptureSessionProtocol>(it->second)) return screen;
    removeSession(id);
    auto session = environment_.makeScreenSession();
    sessionCancellables_[id].insert(
        session->output().sink(safety_.bind([this, id](const std::optional<SampleBuffer>& frame) {
            if (frame) publishPicture(id, *frame);
        })));
    captureSessions_[id] = session;
    return session;
}

// All sources share this one stream, so a subscriber interested in one of them has to compare
// uniqueID: a picture of camera A may be followed directly by one of window_7.
void CaptureSessionsManager::publishPicture(const std::string& id, const SampleBuffer& frame) {
    GlobalStats::captureSessionFPSCounter().increment();
    videoOutputs_.set(VideoOutput{id, frame});
}

// Harmless for an unknown id. The argument must not refer to a key inside sessionCancellables_,
// because it is read again after that entry is erased. Whoever still holds the session, for
// example through captureSessionDebugInfo(), keeps it alive.
void CaptureSessionsManager::removeSession(const std::string& id) {
    // The subscriptions go with the session: kept ones would hold it (and
    // its camera or X resources) for the life of the manager.
    sessionCancellables_.erase(id);
    captureSessions_.erase(id);
}

void CaptureSessionsManager::startUsedCaptureSessions() {
    const auto used = usedSourceIDs();
    std::vector<std::string> keys;
    // The ids are collected first and looked up again afterwards, so a start() that leads to a
    // change of the table cannot break the iteration, and a session dropped meanwhile is skipped.
    for (const auto& [id, session] : captureSessions_)
        if (std::find(used.begin(), used.end(), id) != used.end()) keys.push_back(id);
    for (const auto& id : keys)
        if (auto it = captureSessions_.find(id); it != captureSessions_.end()) it->second->start();
}

// The complement of startUsedCaptureSessions(): with A, B and display_1 in the table and only A
// used, B and display_1 are stopped. They stay in the table with their subscriptions and can be
// started again.
void CaptureSessionsManager::stopUnusedCaptureSessions() {
    const auto used = usedSourceIDs();
    std::vector<std::string> keys;
    for (const auto& [id, session] : captureSessions_)
        if (std::find(used.begin(), used.end(), id) == used.end()) keys.push_back(id);
    for (const auto& id : keys)
        if (auto it = captureSessions_.find(id); it != captureSessions_.end()) it->second->stop();
}

void CaptureSessionsManager::startAllCaptureSessions(
    const std::function<bool(const CaptureSessionProtocol&)>& isOfType) {
    // Holds the sessions themselves rather than their ids, so each one stays alive through its
    // start() even if the table lets go of it meanwhile.
    std::vector<std::shared_ptr<CaptureSessionProtocol>> matching;
    for (const auto& [id, session] : captureSessions_)
        if (isOfType(*session)) matching.push_back(session);
    for (const auto& session : matching) session->start();
}

// Applies `set` to the camera sessions, first with false to those not named, then with true to
// those named. With sessions A, B and window_7 and {B, C} enabled, A is turned off and B on;
// window_7 is no camera session and C has no entry, so both are passed over. The table is iterated
// directly, so `set` must not add or remove sessions.
template <class F>
void CaptureSessionsManager::forEachVisionManager(const std::set<std::string>& enabled, F set) {
    for (const auto& [id, session] : captureSessions_)
        if (!enabled.count(id))
            if (auto camera = std::dynamic_pointer_cast<VideoDeviceCaptureSession>(session))
                set(camera->visionManager(), false);
    for (const auto& id : enabled)
        if (auto it = captureSessions_.find(id); it != captureSessions_.end())
            if (auto camera = std::dynamic_pointer_cast<VideoDeviceCaptureSession>(it->second))
                set(camera->visionManager(), true);
}

// The set replaces the earlier choice instead of adding to it: an empty one turns detection off
// for every camera session. A session made later is not covered until the next call.
void CaptureSessionsManager::updateFaceRecognition(const std::set<std::string>& enabledDevices) {
    forEachVisionManager(enabledDevices, [](VisionManager& vision, bool on) { vision.setShouldDetectFaces(on); });
}

// Independent of face recognition: the same walk over the table with a switch of its own, so a
// camera may have either, both or neither.
void CaptureSessionsManager::updatePersonSegmentation(const std::set<std::string>& enabledDevices) {
    forEachVisionManager(enabledDevices,
                         [](VisionManager& vision, bool on) { vision.setShouldGeneratePersonSegmentationMask(on); });
}

}  // namespace sorven
