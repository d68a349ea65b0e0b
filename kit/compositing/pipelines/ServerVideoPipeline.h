// The scene compositor: draws each picture of a scene's base layer (a
// camera or a screen) aspect-fitted into the output, cropped by automatic
// framing and coloured by the theme's filters, then the scene's image and
// text overlays (optionally behind the person, cut out by the person mask)
// and the watermark, and hands back a '420f' sample buffer of the output
// size, also published as `renderedSampleBuffer`.
//
// Frames and scene changes run on the shared compositing queue
// (VideoPipeline::pipelineQueue()) in call order; callers never wait. The
// GPU completion runs on the GPU thread after the output planes were read
// back, publishes the picture there (unless a frame begun after it was
// published first) and gives the in-flight count back through the
// compositing queue. A plain frame that CompositorChoice gives
// to the CPU is blended straight into YCbCr (CpuSceneCompositor.h) and
// published on the compositing queue instead; with nothing to draw over the
// base, the base's own buffer is the picture. The face and mask queues and the settable
// values may be used from any thread. Made with `make` (completions and the
// idle tick hold the compositor weakly).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/compositing/Filter.h"
#include "kit/compositing/VideoPipeline.h"
#include "kit/compositing/framing/AutoFramer.h"
#include "kit/compositing/pipelines/CompositorChoice.h"
#include "kit/compositing/pipelines/CompositorServices.h"
#include "kit/compositing/pipelines/CpuSceneCompositor.h"
#include "kit/compositing/pipelines/OverlayQuads.h"
#include "kit/compositing/pipelines/ReservedOutputPool.h"
#include "kit/compositing/vision/FaceObservation.h"
#include "kit/core/FixedSizeExpiringQueue.h"
#include "kit/media/PixelBuffer.h"
#include "kit/platform/Clock.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/Timer.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayText.h"
#include "kit/scenes/Scene.h"

namespace sorven {

class GLTextureCache;
class OverlayPlaneCache;
class PipelineStateLibrary;

class ServerVideoPipeline final : public VideoPipeline, public std::enable_shared_from_this<ServerVideoPipeline> {
public:
    static constexpr std::string_view watermarkResourceName = "Overlay-Sorven-Watermark";
    static constexpr double idleTickInterval = 1.0 / 30.0;

    // What is drawn above the input: an image or text overlay, or a picture
    // file (the watermark).
    using OverlayEntry = sorven::OverlayEntry;
    using Completion = std::function<void(std::optional<SampleBuffer>)>;

    // What else it reads, each with a default of its own; tests and tools
    // replace parts.
    struct Environment {
        // X11's, scale 1, unless a test hands its own.
        std::shared_ptr<const BackingScaleSource> screens = std::make_shared<const BackingScaleSource>();
        // Whether the watermark is drawn (the user setting) and where it is
        // (the core resources); read when a scene is applied.
        std::function<bool()> watermarkOn;
        std::function<std::optional<std::filesystem::path>()> watermarkFile;
        // Whether theme filters can be drawn on this device.
        std::function<bool()> filtersSupported;
        // Which frames are composed on the CPU (the process's choice unless
        // given).
        std::optional<CompositorChoice> compositorChoice;
        // Where a GL frame is drawn into (the shared device's queue's
        // buffers unless given).
        std::function<std::shared_ptr<gpu::CommandBuffer>()> makeCommandBuffer;
    };

    // `tickExecutor` runs the idle tick (the main loop); it outlives the
    // compositor.
    static std::shared_ptr<ServerVideoPipeline> make(bool isRealtime, Executor& tickExecutor,
                                                     CompositorServices services);
    static std::shared_ptr<ServerVideoPipeline> make(bool isRealtime, Executor& tickExecutor,
                                                     CompositorServices services, Environment environment);
    ~ServerVideoPipeline() override;

    // The latest face analysis (entries older than 0.45 s are ignored) and
    // person mask (one half-float channel; older than 0.15 s ignored).
    // Thread-safe: owners enqueue from their own threads.
    FixedSizeExpiringQueue<FaceObservations> faceObservationsQueue;
    FixedSizeExpiringQueue<PixelBuffer> personSegmentationMaskQueue;

    std::vector<OverlayEntry> overlays() const;
    // Also sets renderedSampleBuffer to none.
    void setOverlays(std::vector<OverlayEntry> overlays);

    bool autoFrameIsImmediate() const { return autoFrameIsImmediate_.load(); }
    void setAutoFrameIsImmediate(bool immediate) { autoFrameIsImmediate_.store(immediate); }

    std::string captureScopePostfix() const;
    // Relabels the capture scope "<scene title> <postfix>" on the compositing queue.
    void setCaptureScopePostfix(std::string postfix);
    std::string sceneTitle() const;

    // Applies the scene on the compositing queue and returns at once.
    void updateWithScene(std::shared_ptr<const Scene> scene);
    // Composes one frame on the compositing queue and returns at once;
    // `completion` is called exactly once, with the picture or with none
    // (dropped or failed). No input: repeat the last picture when its timing
    // is valid, else compose the overlays on black.
    // A realtime compositor keeps at most one input waiting for the queue:
    // a newer one takes its place while nothing else was asked of it since
    // (the older one's completion gets none). However far the queue falls
    // behind, a source's pictures are not held back in it, so its pool
    // keeps the buffers its next pictures need.
    void render(std::optional<SampleBuffer> sampleBuffer, Completion completion = nullptr);

    // On the compositing queue (tests read them there).
    AutoFramer& autoFramer() {
        SORVEN_DCHECK_RUN_ON(pipelineQueue());
        return autoFramer_;
    }
    const AutoFramer& autoFramer() const {
        SORVEN_DCHECK_RUN_ON(pipelineQueue());
        return autoFramer_;
    }
    const std::vector<std::shared_ptr<Filter>>& filters() const {
        SORVEN_DCHECK_RUN_ON(pipelineQueue());
        return filters_;
    }
    bool hasIdleTick() const {
        SORVEN_DCHECK_RUN_ON(pipelineQueue());
        return timer_.isActive();
    }

private:
    struct Passkey {};

public:
    ServerVideoPipeline(Passkey, bool isRealtime, Executor& tickExecutor, CompositorServices services,
                        Environment environment);

private:
    struct Frame;
    // An input render waiting on the compositing queue.
    struct WaitingInput {
        std::optional<SampleBuffer> input;
        Completion completion;
    };

    // Posts work of this compositor to the compositing queue; what was
    // posted after a waiting input keeps it from being replaced.
    template <class Work>
    void post(Work work);

    void applyScene(const Scene& scene);
    void renderFrame(std::optional<SampleBuffer> input, Completion completion);
    void encodeFrame(Frame& frame, gpu::CommandBuffer& buffer) SORVEN_RUN_ON(pipelineQueue());
    // A plain frame composed on the CPU, here on the compositing queue;
    // false when the frame is not for the CPU.
    bool composeOnCpu(Frame& frame, const PixelBuffer& input, const std::vector<OverlayEntry>& entries)
        SORVEN_RUN_ON(pipelineQueue());
    // Publishes a CPU frame's picture and ends the frame with it.
    void finishCpuFrame(Frame& frame, PixelBuffer picture);
    // Makes `picture` the published one unless a frame begun later, or a
    // scene applied later, was published first: a GL frame in flight
    // finishes after CPU frames begun behind it (a first frame waits for the
    // device to start), and its older picture must not follow theirs into
    // the program. False when it was too old.
    bool publish(std::uint64_t frameNumber, const SampleBuffer& picture);
    // No picture, and none of the frames begun so far after it.
    void unpublish();
    static void completeFrame(const std::weak_ptr<ServerVideoPipeline>& weak, Frame& frame, gpu::CommandBuffer& buffer);
    void giveBackFrame();
    void setSceneTitle(std::string title);
    void relabel();
    // The GPU's parts, asked for at the first frame on the compositing
    // queue, so that making a compositor does not wait for the device.
    PipelineStateLibrary& stateLibrary();
    GLTextureCache& textureCache();
    const CompositorChoice& compositorChoice();

    Executor& tickExecutor_;
    const CompositorServices services_;
    const Environment environment_;
    std::atomic<bool> autoFrameIsImmediate_{false};

    mutable Mutex mutex_;  // overlays_, captureScopePostfix_, sceneTitle_
    std::vector<OverlayEntry> overlays_ SORVEN_GUARDED_BY(mutex_);
    std::string captureScopePostfix_ SORVEN_GUARDED_BY(mutex_);
    std::string sceneTitle_ SORVEN_GUARDED_BY(mutex_);

    // The newest work posted, when it is an input render that has not run.
    Mutex waitingMutex_;
    std::shared_ptr<WaitingInput> waiting_ SORVEN_GUARDED_BY(waitingMutex_);

    // Frames are numbered as they begin, on the compositing queue; the
    // number of the newest published (or of the last frame begun before a
    // scene was applied) is kept under `publishMutex_`, which is held while
    // `renderedSampleBuffer` is set so the pictures go out in that order
    // (its subscribers hand pictures on; none changes this compositor's
    // overlays where it hears of one).
    std::atomic<std::uint64_t> framesBegun_{0};
    Mutex publishMutex_;
    std::uint64_t newestPublished_ SORVEN_GUARDED_BY(publishMutex_) = 0;

    // On the compositing queue.
    PipelineStateLibrary* stateLibrary_ SORVEN_GUARDED_BY(pipelineQueue()) = nullptr;
    GLTextureCache* textureCache_ SORVEN_GUARDED_BY(pipelineQueue()) = nullptr;
    std::optional<CompositorChoice> compositorChoice_ SORVEN_GUARDED_BY(pipelineQueue());
    std::vector<std::shared_ptr<Filter>> filters_ SORVEN_GUARDED_BY(pipelineQueue());
    AutoFramer autoFramer_ SORVEN_GUARDED_BY(pipelineQueue());
    Timer timer_ SORVEN_GUARDED_BY(pipelineQueue());
    // Where the pictures are drawn from: the GL road's '420f' pool and the
    // CPU road's, of the base's format. Each reserves the kept picture and
    // the frames in flight.
    ReservedOutputPool gpuOutputPool_ SORVEN_GUARDED_BY(pipelineQueue()){maxFramesInFlight + 1};
    ReservedOutputPool cpuOutputPool_ SORVEN_GUARDED_BY(pipelineQueue()){maxFramesInFlight + 1};
    // The CPU road's scaling of a base of another size than the output.
    BaseScaler baseScaler_ SORVEN_GUARDED_BY(pipelineQueue());
};

}  // namespace sorven
