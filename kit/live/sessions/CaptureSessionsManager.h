// Runs one capture session per local video source and republishes what they
// capture, each value tagged with its source id: a camera's unique id,
// "display_N" or "window_N". One table keyed by source id holds camera
// sessions (made at the first camera list naming the camera, kept for the
// life of the manager, also when the camera is unplugged) and screen
// sessions (one per display and relevant window, dropped when their source
// vanishes).
//
// Sources run while they are the base layer of any scene of the current
// project (`startUsedCaptureSessions`, the camera-list handling and, for
// screens, every screen-state update). The camera drawer runs all cameras
// (`startAllCaptureSessions<VideoDeviceCaptureSession>`) until
// `stopUnusedCaptureSessions`; the screen-share drawer runs the other
// screens at one picture a second while it is open
// (`updateShouldRunAllScreenSessions`).
//
// Screens follow the displays-and-windows browser in one of two forms,
// chosen when the manager is made (PersistentSettings::legacyScreenCapture
// by default): modern — the browser's content and the project's scenes,
// debounced 0.5 s, duplicates dropped, then stale sessions removed, inputs
// re-pointed, states set (base layer: 30 a second; drawer open: 1 a second;
// else stopped); legacy — the browser's window and display lists with the
// scenes, debounced 0.25 s, inputs re-pointed and used sources started.
//
// Threads: the table, the subscription sets and the drawer flag belong to the
// main loop (the `main` executor): every public operation is called there,
// camera lists and the debounced screen updates hop there, the project
// switch arrives there. Pictures, faces and masks are forwarded on the
// sessions' own threads without a hop, so subscribers of the three streams
// are called there.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/compositing/vision/FaceObservation.h"
#include "kit/live/capture/CaptureDevice.h"
#include "kit/live/capture/CaptureDeviceInput.h"
#include "kit/live/capture/VideoDeviceCaptureSession.h"
#include "kit/live/screen/DisplaysAndWindowsBrowser.h"
#include "kit/live/screen/ScreenCaptureSession.h"
#include "kit/live/sessions/LiveTimeline.h"
#include "kit/live/sessions/ScreenSnapshot.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/reactive/LatestFrameStream.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

class CaptureDeviceBrowser;

class CaptureSessionsManager {
public:
    struct VideoOutput {
        std::string uniqueID;
        SampleBuffer sampleBuffer;
    };
    struct FaceObservationOutput {
        std::string uniqueID;
        FaceObservations faceObservations;
    };
    struct PersonSegmentationMaskOutput {
        std::string uniqueID;
        PixelBuffer personSegmentationMask;
    };

    // Where the manager's inputs come from and how it makes sessions.
    struct Environment {
        // The camera lists, this system's own virtual camera left out.
        AnyPublisher<std::vector<CaptureDevice>> cameras;
        // The current project; none: one empty project.
        std::shared_ptr<LiveTimelineManager> timeline;
        AnyPublisher<DisplaysAndWindowsBrowser::Content> shareableContent;
        AnyPublisher<std::vector<WindowRecord>> windows;
        AnyPublisher<std::vector<std::uint32_t>> displays;
        ScreenCaptureSession::Form form = ScreenCaptureSession::Form::modern;
        // Needed.
        std::function<std::shared_ptr<VideoDeviceCaptureSession>()> makeCameraSession;
        // None: the real session of `form`.
        std::function<std::shared_ptr<ScreenCaptureSessionProtocol>()> makeScreenSession;

        // The cameras of `devices` and the displays and windows of `screens`
        // (both must outlive the manager), the project of `timeline`, the
        // screen-capture form of the settings and the real
        // sessions, whose fake cameras are those of `fakeCameras` (the
        // device browser's).
        static Environment standard(CaptureDeviceBrowser& devices, DisplaysAndWindowsBrowser& screens,
                                    std::shared_ptr<LiveTimelineManager> timeline, const FakeCameras& fakeCameras);
    };

    // `main`: the main loop, or a test's; it outlives the manager.
    CaptureSessionsManager(Executor& main, Environment environment);
    ~CaptureSessionsManager();
    CaptureSessionsManager(const CaptureSessionsManager&) = delete;
    CaptureSessionsManager& operator=(const CaptureSessionsManager&) = delete;

    std::optional<VideoOutput> videoOutputs() const { return videoOutputs_.get(); }
    AnyPublisher<std::optional<VideoOutput>> videoOutputsPublisher() const { return videoOutputs_.publisher(); }
    std::optional<FaceObservationOutput> faceObservationOutputs() const { return faceObservationOutputs_.get(); }
    AnyPublisher<std::optional<FaceObservationOutput>> faceObservationOutputsPublisher() const {
        return faceObservationOutputs_.publisher();
    }
    std::optional<PersonSegmentationMaskOutput> personSegmentationMaskOutputs() const {
        return personSegmentationMaskOutputs_.get();
    }
    AnyPublisher<std::optional<PersonSegmentationMaskOutput>> personSegmentationMaskOutputsPublisher() const {
        return personSegmentationMaskOutputs_.publisher();
    }

    // Starts each session whose source is a base layer of the current
    // project; stops each one whose source is not. Neither makes or drops
    // sessions.
    void startUsedCaptureSessions();
    void stopUnusedCaptureSessions();
    // Starts every session of type `Session` (a subclass counts).
    template <class Session>
    void startAllCaptureSessions() {
        startAllCaptureSessions([](const CaptureSessionProtocol& s) { return dynamic_cast<const Session*>(&s); });
    }
    // The screen-share drawer is open (true) or about to hide (false); the
    // screen sessions are brought in line at once.
    void updateShouldRunAllScreenSessions(bool value);
    // Face detection (person masks) on for the camera sessions named in the
    // set, off for every other camera session; screen ids and ids without a
    // session are ignored.
    void updateFaceRecognition(const std::set<std::string>& enabledDevices);
    void updatePersonSegmentation(const std::set<std::string>& enabledDevices);
    // A copy of the session table.
    std::map<std::string, std::shared_ptr<CaptureSessionProtocol>> captureSessionDebugInfo() const {
        return captureSessions_;
    }

    ScreenCaptureSession::Form form() const { return environment_.form; }

private:
    using SessionTable = std::map<std::string, std::shared_ptr<CaptureSessionProtocol>>;

    void startAllCaptureSessions(const std::function<bool(const CaptureSessionProtocol&)>& isOfType);
    void observeDevices();
    void observeDevices(const std::vector<CaptureDevice>& cameras);
    void timelineDidChange(const std::shared_ptr<LiveTimeline>& timeline);
    std::vector<std::string> usedSourceIDs() const;
    std::shared_ptr<VideoDeviceCaptureSession> videoDeviceCaptureSession(const std::string& id);
    std::shared_ptr<ScreenCaptureSessionProtocol> screenCaptureSession(const std::string& id);
    void removeSession(const std::string& id);
    // A session's picture out on `videoOutputs`, counted for the statistics.
    void publishPicture(const std::string& id, const SampleBuffer& frame);
    template <class F>
    void forEachVisionManager(const std::set<std::string>& enabled, F set);

    // The screen side (CaptureSessionsManagerScreens.cpp).
    void observeScreenSources(const std::shared_ptr<LiveTimeline>& timeline);
    void observeScreenSourcesLegacy(const std::shared_ptr<LiveTimeline>& timeline);
    void screenSourcesDidChange(const ScreenSnapshot& snapshot);
    void removeStaleScreenSessions(const ShareableContentSnapshot& content);
    void updateScreenSessionInputs(const ShareableContentSnapshot& content);
    void updateScreenSessionStates();
    void screenSourcesDidChangeLegacy(const std::vector<WindowRecord>& windows,
                                      const std::vector<std::uint32_t>& displays);
    bool isScreenSourceUsed(const std::string& id) const;

    Environment environment_;
    Executor& main_;

    LatestFrameStream<VideoOutput> videoOutputs_;
    LatestFrameStream<FaceObservationOutput> faceObservationOutputs_;
    LatestFrameStream<PersonSegmentationMaskOutput> personSegmentationMaskOutputs_;

    // Owned by the main loop.
    SessionTable captureSessions_;
    CancellableSet cancellables_;
    // The frame (and vision) subscriptions of each session, ended when the
    // session is dropped.
    std::map<std::string, CancellableSet> sessionCancellables_;
    CancellableSet sceneCancellables_;
    bool shouldRunAllScreenSessions_ = false;
    // The unique ids of the cameras of the latest list.
    std::set<std::string> listedCameras_;

    ScopedTaskSafety safety_;
};

}  // namespace sorven
