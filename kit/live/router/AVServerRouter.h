// The video router: takes every video source of the system — phone video as
// HEVC in link messages (one decoder per registered phone link, made with
// its first video and freed when the link goes; the link quotas of the
// connection group bound how many) and the local cameras
// and screens of the capture-session manager — and hands each picture to the
// live compositor of every scene that shows that source. Each scene of the
// current project that has had to be shown owns three compositors: "Live"
// (live frames, while live or recording), "Scrubbing" (recorded frames while
// replaying or scrubbing) and "Skimming" (recorded frames under the pointer,
// at the scene previews' size). The router publishes the decoded phone
// pictures, the raw local pictures, each scene's composed picture and the
// program picture (the current scene's), which it also encodes for the
// virtual camera on "co.sorven.broadcast" and appends to the RTMP stream
// while broadcasting. It runs vision managers for phones and for recorded
// frames, decides which cameras need face detection or person masks, and
// tells a phone whether to blur its background.
//
// Threads: the timeline, scene-list and scene-change handlers, the 66 ms
// wait after a scene change and the routing of decoded phone pictures run
// on the main executor; local pictures and their vision results are routed
// on the capture sessions' threads; recorded frames on the player's thread;
// phone vision results where their manager publishes (the main executor);
// compositor outputs where the compositor publishes (the GPU thread or the
// compositing queue), and the published outputs change there. The tables of
// decoders, compositors, vision managers and their subscriptions are shared
// by all of these threads behind one mutex; nothing is called under it.
// Callbacks hold the router weakly: a router that is gone does nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/compositing/pipelines/ServerVideoPipeline.h"
#include "kit/compositing/vision/VisionManager.h"
#include "kit/core/Size.h"
#include "kit/link/server/ConnectionGroup.h"
#include "kit/link/server/IdentifiableNetworkMessage.h"
#include "kit/live/router/RouterTimeline.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/media/codecs/HEVCDecoder.h"
#include "kit/media/codecs/HEVCEncoder.h"
#include "kit/messages/AccessUnitMessage.h"
#include "kit/messages/NetworkDevice.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/reactive/FrameStream.h"
#include "kit/platform/reactive/LatestFrame.h"
#include "kit/platform/reactive/Published.h"

namespace sorven {

class Broadcaster;
class NetworkServerManager;
class UnixSocketListener;

class AVServerRouter : public std::enable_shared_from_this<AVServerRouter> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    static constexpr const char* broadcastQueueLabel = "co.sorven.broadcast";
    // The virtual camera's encoder.
    static constexpr Size<std::int64_t> dalOutputSize{1920, 1080};
    static constexpr std::int64_t dalAverageBitRate = 5'000'000;
    static constexpr std::int64_t dalMaxKeyFrameInterval = 30;
    static constexpr std::int64_t dalExpectedFrameRate = 30;
    // Program pictures waiting for the virtual camera's encoder at most; each
    // holds a buffer of the pool the phone decoders share, so an encoder that
    // falls behind has later pictures dropped, never the decoders starved.
    static constexpr int dalMaximumWaitingPictures = 2;
    // A phone's decoded pictures waiting for the main executor at most: a
    // busy main loop gets the newest and the phone's decoder keeps its
    // buffers.
    static constexpr std::size_t phoneMaximumWaitingPictures = 4;
    // How long a scene switch waits for a picture of the new scene before
    // it composes one without input.
    static constexpr Duration sceneSwitchTimeout = std::chrono::milliseconds(66);

    struct ScenePipelines {
        std::shared_ptr<ServerVideoPipeline> livePipeline;
        std::shared_ptr<ServerVideoPipeline> scrubbingPipeline;
        std::shared_ptr<ServerVideoPipeline> skimmingPipeline;
    };
    struct NetworkVideoOutput {
        std::string deviceID;
        SampleBuffer sampleBuffer;
    };
    struct RawVideoOutput {
        std::string uniqueID;
        SampleBuffer sampleBuffer;
    };
    struct SceneVideoOutput {
        UuidBytes sceneID;
        SampleBuffer sampleBuffer;
    };
    // The phones linked now: each link's id with its phone's device id.
    using ConnectedPhones = std::map<std::int64_t, std::string>;
    // The camera plug-in clients that take frames now (their last command
    // was start).
    using CameraClients = std::set<UuidBytes>;

    // How long a link may send video that yields no picture before the log
    // says so, once for the link: several times the interval at which a
    // phone sends key frames (a second or two), so a phone that joins
    // between two of them, on a busy machine, is never taken for one whose
    // video cannot be decoded.
    static constexpr Duration undecodedVideoWarningDelay = std::chrono::seconds(10);
    // What a phone link's video may keep waiting for its decoder: two
    // seconds of it, and room for several of its largest key frames. A link
    // that sends faster than it decodes loses video up to its next key
    // frame rather than taking memory without end.
    static constexpr VideoDecoder::Backlog phoneDecoderBacklog{60, std::size_t{16} << 20};

    // What the router reads and calls of the rest of the process;
    // `standard` gives the engine's parts.
    struct Environment {
        std::shared_ptr<RouterTimeline> timeline;
        // The capture-session manager's pictures, faces and masks, and its
        // two vision switches.
        AnyPublisher<std::optional<CaptureSessionsManager::VideoOutput>> localVideoOutputs;
        AnyPublisher<std::optional<CaptureSessionsManager::FaceObservationOutput>> localFaceObservationOutputs;
        AnyPublisher<std::optional<CaptureSessionsManager::PersonSegmentationMaskOutput>> localPersonMaskOutputs;
        std::function<void(const std::set<std::string>&)> updateFaceRecognition;
        std::function<void(const std::set<std::string>&)> updatePersonSegmentation;
        // The server manager: phone messages, registrations, the links held
        // now, a message to one phone, a frame to the camera plug-ins. Only
        // the links in the latest `connectedPhones` get a decoder, and only
        // their phones a vision manager; each goes with its link (phone).
        AnyPublisher<std::optional<IdentifiableNetworkMessage>> receivedMessages;
        AnyPublisher<std::optional<std::string>> deviceConnected;
        AnyPublisher<ConnectedPhones> connectedPhones;
        std::function<void(SorvenMessage, const NetworkDevice&)> sendToPhone;
        std::function<void(const RawHEVCData&)> broadcast;
        // Who takes those frames. A software encoder only runs while someone
        // does; none given: nobody.
        AnyPublisher<CameraClients> cameraClients;
        // The RTMP hand-off of each program picture (it checks whether the
        // broadcaster is broadcasting).
        std::function<void(const std::optional<SampleBuffer>&)> appendProgramPicture;
        // Runs the handlers, the 66 ms wait and the decoded phone pictures.
        Executor* main = nullptr;
        // Stamps the phone pictures.
        const Clock* clock = nullptr;
        // A real-time compositor with its defaults.
        std::function<std::shared_ptr<ServerVideoPipeline>()> makePipeline;
        std::function<std::shared_ptr<VisionManager>()> makeVisionManager;
        // The virtual camera's encoder opens its session on its own queue as
        // the router is made (nobody waits for it). Off: it opens when
        // `prepareVirtualCameraEncoder` asks or the first program picture is
        // to be encoded; the application asks once its window is drawn, as a
        // real-time software encoder's opening (its warm-up) costs several
        // encodes of a 1080p picture.
        bool openVirtualCameraEncoderAtStart = true;

        // The engine's parts as the router reads them: `timeline` (the
        // project), the capture sessions' pictures and vision switches, the
        // link server's phones and camera clients, and the broadcaster for
        // the program picture (none: the picture goes nowhere); with the main
        // loop, the host clock and real-time compositors. The sessions must
        // outlive the router; the link server and the broadcaster are reached
        // only while they exist.
        static Environment standard(std::shared_ptr<RouterTimeline> timeline, CaptureSessionsManager& sessions,
                                    const std::shared_ptr<NetworkServerManager>& links,
                                    const std::shared_ptr<Broadcaster>& broadcaster);
    };

    // The registered phones of a connection group, as `connectedPhones` wants them.
    static AnyPublisher<ConnectedPhones> connectedPhones(const ConnectionGroup& group);
    // The running clients of a camera socket, as `cameraClients` wants them.
    static AnyPublisher<CameraClients> cameraClients(const UnixSocketListener& listener);

    static std::shared_ptr<AVServerRouter> make(Environment environment);

    AVServerRouter(Passkey, Environment environment);
    ~AVServerRouter();
    AVServerRouter(const AVServerRouter&) = delete;
    AVServerRouter& operator=(const AVServerRouter&) = delete;

    // Whether the decoder that reported last runs in hardware; nothing
    // until it has made a session.
    std::optional<bool> isUsingHardwareAcceleratedVideoDecoder() const {
        return isUsingHardwareAcceleratedVideoDecoder_.get();
    }
    AnyPublisher<std::optional<bool>> isUsingHardwareAcceleratedVideoDecoderPublisher() const {
        return isUsingHardwareAcceleratedVideoDecoder_.publisher();
    }
    // The picture streams below deliver each picture once, as it is made, and
    // keep none: a subscriber sees the pictures after it subscribed. The two
    // getters answer from a slot that holds the newest picture only.
    //
    // Every decoded phone picture, whatever the timeline's mode; the getter
    // gives the last one.
    std::optional<NetworkVideoOutput> networkVideoOutputs() const { return latestNetworkVideoOutput_.get(); }
    AnyPublisher<std::optional<NetworkVideoOutput>> networkVideoOutputsPublisher() const {
        return networkVideoOutputs_.publisher();
    }
    // Every local picture, whatever the timeline's mode.
    AnyPublisher<std::optional<RawVideoOutput>> rawVideoOutputsPublisher() const {
        return rawVideoOutputs_.publisher();
    }
    // Every composed picture of any scene (each scene keeps its own last
    // one, `Scene::lastSampleBuffer`).
    AnyPublisher<std::optional<SceneVideoOutput>> sceneVideoOutputsPublisher() const {
        return sceneVideoOutputs_.publisher();
    }
    // The program pictures; the getter gives the last one.
    std::optional<SampleBuffer> currentRenderedSampleBuffer() const { return latestRenderedSampleBuffer_.get(); }
    AnyPublisher<std::optional<SampleBuffer>> currentRenderedSampleBufferPublisher() const {
        return currentRenderedSampleBuffer_.publisher();
    }

    // The output size of every skimming compositor (960 x 540 at first);
    // setting it resizes those that exist.
    Size<std::int64_t> scenePreviewSize() const;
    void setScenePreviewSize(Size<std::int64_t> size);

    // After every edit of a scene (main executor): applies it to its
    // compositors, then tells its phone, if it shows one, whether to blur.
    // A selection needs no call: the router applies every new current scene
    // of the project itself, from the project's current-scene stream.
    void sceneUpdated(const std::shared_ptr<Scene>& scene);
    // The latest picture of the compositor that feeds the program picture
    // for this scene (live, or scrubbing while replaying); nothing when it
    // has shown none.
    std::optional<SampleBuffer> snapshot(const std::shared_ptr<Scene>& scene);
    // Takes the scene's image (text) overlays out of its three compositors
    // until the next `sceneUpdated`, while an editor draws them itself.
    void hideImageOverlay(const std::shared_ptr<Scene>& scene);
    void hideTextOverlay(const std::shared_ptr<Scene>& scene);

    // Which cameras need faces (masks): the scenes of the current project
    // decide; the recorded-frame managers, the capture-session manager and
    // the phones' managers follow. Main executor.
    void updateFaceRecognitionRequests();
    void updatePersonSegmentationRequests();
    // The phones' vision managers by device id.
    std::map<std::string, std::shared_ptr<VisionManager>> captureSessionDebugInfo() const;

    // The parts the roads share; made on first need. A link's decoder and a
    // phone's vision manager are made only while that link (a link of that
    // phone) is registered: nothing otherwise, as for a message that comes
    // late, after its link went.
    std::shared_ptr<HEVCDecoder> decoder(std::int64_t connectionID, const std::string& deviceID);
    ScenePipelines pipelines(const std::shared_ptr<Scene>& scene);
    // Drops everything kept for the scene: its output subscriptions, its
    // recorded-frame vision managers and their subscriptions, its compositors.
    void removePipelines(const UuidBytes& sceneID);
    std::shared_ptr<VisionManager> visionManager(const std::string& deviceID);
    std::shared_ptr<VisionManager> skimmingVisionManager(const UuidBytes& sceneID);
    std::shared_ptr<VisionManager> scrubbingVisionManager(const UuidBytes& sceneID);

    // What is kept now (diagnostics and tests).
    std::vector<std::int64_t> decoderConnectionIDs() const;
    // Decoded pictures the phones' decoders kept from the main executor
    // because newer ones came while they waited (decoders kept now).
    std::uint64_t droppedDecodedPictures() const;
    bool hasPipelines(const UuidBytes& sceneID) const;
    bool hasSceneVisionManagers(const UuidBytes& sceneID) const;
    std::size_t pipelineSubscriptionCount(const UuidBytes& sceneID) const;
    EncoderProtocol& dalEncoder() { return *dalEncoder_; }
    // Opens the virtual camera's encoder on its own queue unless it is open
    // already; returns at once. `prepared` (optional) runs on that queue
    // once it is open. Any thread.
    void prepareVirtualCameraEncoder(std::function<void()> prepared = nullptr);
    // Program pictures the virtual-camera feed dropped because its encoder
    // was behind (not those it skipped for want of a client).
    std::uint64_t virtualCameraDroppedPictures() const;
    DispatchQueue& broadcastQueue() { return broadcastQueue_; }

private:
    struct DecoderEntry {
        std::shared_ptr<HEVCDecoder> decoder;
        std::string deviceID;
        // When the link's first video came, whether any of it has decoded
        // (set where the pictures arrive) and whether the log was told it
        // has not.
        Instant firstVideo;
        std::shared_ptr<std::atomic<bool>> decoded = std::make_shared<std::atomic<bool>>(false);
        bool warned = false;
        CancellableSet subscriptions;
    };
    struct PhoneVisionEntry {
        std::shared_ptr<VisionManager> manager;
        CancellableSet subscriptions;
    };
    enum class SceneRole { scrubbing, skimming };
    struct SceneVisionEntry {
        std::shared_ptr<VisionManager> manager;
        Cancellable faceObservations;
        Cancellable personSegmentation;
    };
    struct SceneEntry {
        ScenePipelines pipelines;
        Cancellable live, scrubbing, skimming;
    };
    // The pending wait after a scene change: cancelled when a picture comes.
    struct SceneSwitchWait {
        std::shared_ptr<CancelFlag> flag;
        Cancellable subscription;
    };

    void subscribe();
    std::weak_ptr<AVServerRouter> weak() { return weak_from_this(); }
    RouterSceneList scenes() const;

    // The phone road (AVServerRouter.cpp).
    void receive(const IdentifiableNetworkMessage& message);
    // True once, when the link has sent video for `undecodedVideoWarningDelay`
    // without a picture.
    bool undecodedTooLong(std::int64_t connectionID);
    // Whether some registered link carries that phone.
    bool isRegisteredPhone(const std::string& deviceID) const SORVEN_REQUIRES(mutex_);
    void handleDecodedPixelBuffer(const PixelBuffer& pixelBuffer, const std::string& deviceID);
    void routeLocalPicture(const CaptureSessionsManager::VideoOutput& output);
    void connectedPhonesChanged(const ConnectedPhones& phones);

    // Compositors and the timeline (AVServerRouterPipelines.cpp).
    void timelineChanged(const std::shared_ptr<RouterProject>& project);
    void sceneListChanged(const RouterSceneList& scenes);
    void sceneChanged(const std::shared_ptr<Scene>& scene);
    void liveOrScrubbingOutput(Scene& scene, const SampleBuffer& picture);
    void skimmingOutput(Scene& scene, const SampleBuffer& picture);
    // A scene's picture: kept by the scene and published.
    void sceneOutput(Scene& scene, const SampleBuffer& picture);
    void recordedFrame(const SceneSample& sample, SceneRole role);
    void hideOverlays(const std::shared_ptr<Scene>& scene, const std::vector<OverlayEntry>& hidden);

    // Vision and phone settings (AVServerRouterVision.cpp).
    std::shared_ptr<VisionManager> sceneVisionManager(const UuidBytes& sceneID, SceneRole role);
    void phoneVisionResult(const std::string& deviceID, const std::optional<FaceObservations>& faces,
                           const std::optional<PixelBuffer>& mask);
    void sceneVisionResult(const UuidBytes& sceneID, SceneRole role, const std::optional<FaceObservations>& faces,
                           const std::optional<PixelBuffer>& mask);
    void localVisionResult(const std::string& uniqueID, const std::optional<FaceObservations>& faces,
                           const std::optional<PixelBuffer>& mask);
    void sendBlurSetting(const Scene& scene);
    void deviceConnected(const std::string& deviceID);

    // The virtual-camera feed (AVServerRouterFeed.cpp).
    struct CameraFeed;
    void subscribeVirtualCameraFeed();

    const Environment environment_;
    Executor& main_;

    DispatchQueue broadcastQueue_{broadcastQueueLabel};
    Published<std::optional<bool>> isUsingHardwareAcceleratedVideoDecoder_{std::nullopt};
    FrameStream<std::optional<NetworkVideoOutput>> networkVideoOutputs_;
    LatestFrame<NetworkVideoOutput> latestNetworkVideoOutput_;
    FrameStream<std::optional<RawVideoOutput>> rawVideoOutputs_;
    FrameStream<std::optional<SceneVideoOutput>> sceneVideoOutputs_;
    FrameStream<std::optional<SampleBuffer>> currentRenderedSampleBuffer_;
    LatestFrame<SampleBuffer> latestRenderedSampleBuffer_;
    const std::shared_ptr<HEVCEncoder> dalEncoder_;
    std::shared_ptr<CameraFeed> cameraFeed_;

    // Guards the tables below, up to the main-executor state.
    mutable Mutex mutex_;
    Size<std::int64_t> scenePreviewSize_ SORVEN_GUARDED_BY(mutex_){960, 540};
    // The latest `connectedPhones`.
    ConnectedPhones registeredLinks_ SORVEN_GUARDED_BY(mutex_);
    std::map<std::int64_t, std::unique_ptr<DecoderEntry>> decoders_ SORVEN_GUARDED_BY(mutex_);
    std::map<UuidBytes, std::unique_ptr<SceneEntry>> scenePipelines_ SORVEN_GUARDED_BY(mutex_);
    std::map<std::string, std::unique_ptr<PhoneVisionEntry>> networkDeviceVisionManagers_ SORVEN_GUARDED_BY(mutex_);
    std::map<UuidBytes, std::unique_ptr<SceneVisionEntry>> scrubbingVisionManagers_ SORVEN_GUARDED_BY(mutex_);
    std::map<UuidBytes, std::unique_ptr<SceneVisionEntry>> skimmingVisionManagers_ SORVEN_GUARDED_BY(mutex_);
    // The phones that the last update asked faces (masks) of; a phone's new
    // vision manager starts with them.
    std::set<std::string> phonesDetectingFaces_ SORVEN_GUARDED_BY(mutex_);
    std::set<std::string> phonesGeneratingMasks_ SORVEN_GUARDED_BY(mutex_);

    CancellableSet sceneCancellables_ SORVEN_GUARDED_BY(main_);
    Cancellable blackFrameCancellable_ SORVEN_GUARDED_BY(main_);
    std::optional<SceneSwitchWait> blackFrameTimeout_ SORVEN_GUARDED_BY(main_);

    CancellableSet cancellables_;
    ScopedTaskSafety safety_;  // last: goes first
};

}  // namespace sorven
