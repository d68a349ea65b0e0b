/*
 * Composes scenes into output pictures, one frame at a time on the compositing queue. An input
 * passes through `render` to `renderFrame`, which picks the crop and then either finishes the
 * frame on the CPU or encodes it for the GPU, whose completion reads it back on another thread.
 * Both roads end by publishing the picture under its frame number, so that a late frame cannot
 * replace a newer one, and by handing it to the caller's completion. Scene changes run on the same
 * queue, in order with the inputs, and withdraw the published picture.
 */
#include "kit/compositing/pipelines/ServerVideoPipeline.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>

#include "kit/compositing/PipelineStateLibrary.h"
#include "kit/compositing/PixelBufferBackedTexture.h"
#include "kit/compositing/TexturedQuad.h"
#include "kit/compositing/ThemeFilters.h"
#include "kit/compositing/YCbCrToRGBA.h"
#include "kit/compositing/pipelines/CpuSceneCompositor.h"
#include "kit/compositing/pipelines/FrameOutput.h"
#include "kit/compositing/pipelines/OverlayQuads.h"
#include "kit/compositing/textures/GLTextureCache.h"
#include "kit/compositing/textures/OverlayPlaneCache.h"
#include "kit/core/Log.h"
#include "kit/core/diagnostics/CoreResources.h"
#include "kit/media/PixelBufferPool.h"
#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/GpuGeometry.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/platform/Check.h"
#include "kit/platform/Mutex.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven {

namespace {

// Fills the hooks that were left empty, so that `applyScene` and `encodeFrame` can call these
// three without a test; calling an empty std::function throws. `makeCommandBuffer` is not filled
// here and is tested where it is used.
ServerVideoPipeline::Environment resolved(ServerVideoPipeline::Environment environment) {
    if (!environment.watermarkOn)
        environment.watermarkOn = [] { return PersistentSettings::watermarkOn().wrappedValue().value_or(true); };
    if (!environment.watermarkFile)
        environment.watermarkFile = [] {
            return CoreResources::image(std::string(ServerVideoPipeline::watermarkResourceName));
        };
    if (!environment.filtersSupported) environment.filtersSupported = [] { return sorven::filtersSupported(); };
    return environment;
}

// A repeat needs a picture time to advance from and a duration to advance by.
bool repeatable(const SampleTimingInfo& timing) {
    return timing.presentationTimeStamp.isNumeric() && timing.duration.isNumeric();
}

// Crops are normalized, so this one keeps the full picture.
constexpr Rect wholePicture = Rect::make(0, 0, 1, 1);

}  // namespace

// What one frame needs from its start to its end. On the GPU road the completion handler shares
// ownership of it, which keeps the textures and pixel buffers alive until the GPU has finished
// with them, even if the compositor has gone by then.
struct ServerVideoPipeline::Frame {
    std::optional<SampleTimingInfo> timing;
    std::optional<PixelBufferBackedYCbCrTexture> input;
    std::optional<PixelBufferBackedTexture> mask;
    std::optional<PixelBufferBackedYCbCrTexture> output;
    std::vector<TexturedQuad> quads;
    Rect crop = wholePicture;
    Completion completion;
    std::uint64_t number = 0;

    // The completion is taken out before it is called, so a second `finish` does nothing. Frames
    // without one, such as those of the idle tick, pass through here too.
    void finish(std::optional<SampleBuffer> result) {
        if (auto done = std::exchange(completion, nullptr)) done(std::move(result));
    }
};

std::shared_ptr<ServerVideoPipeline> ServerVideoPipeline::make(bool isRealtime, Executor& tickExecutor,
                                                               CompositorServices services) {
    return make(isRealtime, tickExecutor, std::move(services), Environment{});
}

// The compositor has to be owned by a shared_ptr, because the work it posts takes
// `shared_from_this()`. The passkey keeps the constructor for this function while std::make_shared
// can still reach it.
std::shared_ptr<ServerVideoPipeline> ServerVideoPipeline::make(bool isRealtime, Executor& tickExecutor,
                                                               CompositorServices services, Environment environment) {
    return std::make_shared<ServerVideoPipeline>(Passkey{}, isRealtime, tickExecutor, std::move(services),
                                                 resolved(std::move(environment)));
}

// The base class is initialised first and so can still read `environment.screens` before the
// parameter is moved from. `compositorChoice_` reads the member `environment_`, not the emptied
// parameter, which needs `environment_` to be declared ahead of it in the class.
ServerVideoPipeline::ServerVideoPipeline(Passkey, bool isRealtime, Executor& tickExecutor, CompositorServices services,
                                         Environment environment)
    : VideoPipeline("ServerVideoPipeline", environment.screens),
      // Owners fill them from their own threads while frames read them here.
      faceObservationsQueue(1, 0.45, true, services.clock),
      personSegmentationMaskQueue(1, 0.15, true, services.clock),
      tickExecutor_(tickExecutor),
      services_(std::move(services)),
      environment_(std::move(environment)),
      compositorChoice_(environment_.compositorChoice) {
    this->isRealtime = isRealtime;
}

// Asked for once and kept as a plain pointer, which holds because the services' parts outlive the
// compositor. The first call may have to wait for the device, so it belongs on the GPU road and
// not in the constructor. `textureCache` works in the same way.
PipelineStateLibrary& ServerVideoPipeline::stateLibrary() {
    SORVEN_DCHECK_RUN_ON(pipelineQueue());
    if (!stateLibrary_) stateLibrary_ = &services_.gpu.stateLibrary();
    return *stateLibrary_;
}

GLTextureCache& ServerVideoPipeline::textureCache() {
    SORVEN_DCHECK_RUN_ON(pipelineQueue());
    if (!textureCache_) textureCache_ = &services_.gpu.textureCache();
    return *textureCache_;
}

// A choice given in the environment was stored by the constructor and wins; otherwise the
// process's choice is looked up at the first frame that asks, and kept.
const CompositorChoice& ServerVideoPipeline::compositorChoice() {
    SORVEN_DCHECK_RUN_ON(pipelineQueue());
    if (!compositorChoice_) compositorChoice_ = CompositorChoice::process();
    return *compositorChoice_;
}

ServerVideoPipeline::~ServerVideoPipeline() { timer_.cancel(); }

std::vector<ServerVideoPipeline::OverlayEntry> ServerVideoPipeline::overlays() const {
    MutexLock lock(mutex_);
    return overlays_;
}

// The published picture still shows the old overlays, so it is withdrawn; otherwise a render
// without input would go on repeating it. `mutex_` is released first, so it is not held while
// `publishMutex_` is taken.
void ServerVideoPipeline::setOverlays(std::vector<OverlayEntry> overlays) {
    {
        MutexLock lock(mutex_);
        overlays_ = std::move(overlays);
    }
    unpublish();
}

// Frames can end out of order: if frame 4 is still on the GPU while frame 5 is composed on the
// CPU, 5 publishes first and 4 is then refused, since 4 <= 5. The number and the picture change
// under one lock, so they stay in step.
bool ServerVideoPipeline::publish(std::uint64_t frameNumber, const SampleBuffer& picture) {
    MutexLock lock(publishMutex_);
    if (frameNumber <= newestPublished_) return false;
    newestPublished_ = frameNumber;
    renderedSampleBuffer.set(picture);
    return true;
}

// Raising the mark to the last frame begun also shuts out the frames still under way. With 7
// frames begun and 5 published, the mark becomes 7: frames 6 and 7 are refused when they end, and
// frame 8 is the first that can publish.
void ServerVideoPipeline::unpublish() {
    MutexLock lock(publishMutex_);
    newestPublished_ = std::max(newestPublished_, framesBegun_.load());
    renderedSampleBuffer.set(std::nullopt);
}

std::string ServerVideoPipeline::captureScopePostfix() const {
    MutexLock lock(mutex_);
    return captureScopePostfix_;
}

void ServerVideoPipeline::setCaptureScopePostfix(std::string postfix) {
    {
        MutexLock lock(mutex_);
        captureScopePostfix_ = std::move(postfix);
    }
    relabel();
}

std::string ServerVideoPipeline::sceneTitle() const {
    MutexLock lock(mutex_);
    return sceneTitle_;
}

void ServerVideoPipeline::setSceneTitle(std::string title) {
    {
        MutexLock lock(mutex_);
        sceneTitle_ = std::move(title);
    }
    relabel();
}

template <class Work>
void ServerVideoPipeline::post(Work work) {
    // Posted under the lock, so a render that finds an input waiting knows
    // nothing of this compositor's was posted after it.
    MutexLock lock(waitingMutex_);
    // Forgetting the waiting input does not drop it, as its queued task holds it too. It only
    // stops later inputs from replacing it, which would move them ahead of the work posted here:
    // an input that comes after a scene change must be drawn with the new scene.
    waiting_.reset();
    pipelineQueue().post(std::move(work));
}

void ServerVideoPipeline::relabel() {
    // A label orders against nothing: past `post`, which would keep a picture
    // waiting now from being replaced by the next one. Every scene applied
    // relabels, so many scenes set up while pictures come would otherwise
    // each hold an old picture, and together take the decoder's buffers.
    pipelineQueue().post([self = shared_from_this()] {
        self->captureScope().setLabel(self->sceneTitle() + " " + self->captureScopePostfix());
    });
}

void ServerVideoPipeline::updateWithScene(std::shared_ptr<const Scene> scene) {
    if (!scene) return;
    post([self = shared_from_this(), scene = std::move(scene)] { self->applyScene(*scene); });
}

void ServerVideoPipeline::applyScene(const Scene& scene) {
    SORVEN_DCHECK_RUN_ON(pipelineQueue());
    setSceneTitle(scene.title());

    // The order of the entries is the drawing order: images, then texts over them, then the
    // watermark added further down, which ends on top.
    std::vector<OverlayEntry> entries;
    for (auto& image : scene.overlaysOf<OverlayImage>()) entries.emplace_back(std::move(image));
    for (auto& text : scene.overlaysOf<OverlayText>()) entries.emplace_back(std::move(text));

    const auto baseLayer = scene.baseLayer();
    const auto* cameraLayer = baseLayer ? baseLayer->cameraLayer() : nullptr;
    if (cameraLayer && *cameraLayer && (*cameraLayer)->camera()) {
        filters_ = sorven::filters(scene.theme());
        if (scene.isAutoFraming()) {
            autoFramer_.isEnabled = true;
            autoFramer_.settings = scene.autoFrameSettings();
        } else {
            // `currentFrame` is left alone here, so a camera scene that gives up framing keeps its
            // present crop as the starting point, with the whole picture as its target. The branch
            // without a camera resets both at once.
            autoFramer_.isEnabled = false;
            autoFramer_.settings.speed = AutoFrameSettings::Speed::fast;
            autoFramer_.targetFrame = wholePicture;
        }
    } else {
        // Themes and framing belong to camera pictures only.
        autoFramer_.isEnabled = false;
        autoFramer_.settings.speed = AutoFrameSettings::Speed::fast;
        autoFramer_.targetFrame = wholePicture;
        autoFramer_.currentFrame = wholePicture;
        filters_.clear();
    }

    if (environment_.watermarkOn()) {
        if (auto file = environment_.watermarkFile()) entries.emplace_back(std::move(*file));
    }
    {
        MutexLock lock(mutex_);
        overlays_ = std::move(entries);
    }

    if (!baseLayer) {
        // The replaced tick stops when its handle goes.
        std::weak_ptr<ServerVideoPipeline> weak = weak_from_this();
        // The tick holds the compositor weakly, so the timer does not keep it alive. Without a
        // base layer no picture drives the output, so the tick asks for frames with no input:
        // `renderFrame` repeats the published picture if its times allow, and otherwise draws a
        // new one.
        timer_ = Timer::repeating(tickExecutor_,
                                  std::chrono::duration_cast<Duration>(std::chrono::duration<double>(idleTickInterval)),
                                  [weak] {
                                      if (auto self = weak.lock()) self->render(std::nullopt, nullptr);
                                  });
    } else {
        timer_.cancel();
    }
    // A frame still in flight was composed for the scene as it was.
    unpublish();
}

// Offline inputs and requests without input are queued one by one and none is skipped. A realtime
// input may be replaced while it waits: if A, B and C arrive while the queue is busy, B takes A's
// place and C takes B's, A and B complete with nothing, and only C is drawn, in the task posted
// for A.
void ServerVideoPipeline::render(std::optional<SampleBuffer> sampleBuffer, Completion completion) {
    if (!sampleBuffer || !isRealtime) {
        post(
            [self = shared_from_this(), input = std::move(sampleBuffer), completion = std::move(completion)]() mutable {
                self->renderFrame(std::move(input), std::move(completion));
            });
        return;
    }
    Completion replaced;
    {
        MutexLock lock(waitingMutex_);
        if (waiting_) {
            waiting_->input = std::move(sampleBuffer);
            replaced = std::exchange(waiting_->completion, std::move(completion));
        } else {
            auto waiting = std::make_shared<WaitingInput>(WaitingInput{std::move(sampleBuffer), std::move(completion)});
            waiting_ = waiting;
            pipelineQueue().post([self = shared_from_this(), waiting] {
                WaitingInput taken;
                {
                    MutexLock lock(self->waitingMutex_);
                    // `post` may have let go of this input and a later `render` may have put a new
                    // one in its place; that one has its own task and must stay. The input is
                    // moved out under the lock, so a replacement lands either wholly before this
                    // or in a new entry.
                    if (self->waiting_ == waiting) self->waiting_.reset();
                    taken = std::move(*waiting);
                }
                self->renderFrame(std::move(taken.input), std::move(taken.completion));
            });
        }
    }
    // Called after the lock is released, since the completion is the caller's code and may call
    // `render` again, which takes the same lock.
    if (replaced) replaced(std::nullopt);
}

void ServerVideoPipeline::giveBackFrame() { numberOfFramesInFlight -= 1; }

void ServerVideoPipeline::renderFrame(std::optional<SampleBuffer> input, Completion completion) {
    SORVEN_DCHECK_RUN_ON(pipelineQueue());
    auto frame = std::make_shared<Frame>();
    frame->completion = std::move(completion);
    // Numbers are given out in queue order, before anything can fail, and `publish` compares them.
    // A frame that ends without a picture only leaves a gap.
    frame->number = ++framesBegun_;
    const auto rendered = renderedSampleBuffer.get();

    // Timing, and the repeat of the last picture when nothing new came.
    if (input) {
        if (!input->timing().empty()) frame->timing = input->timing().front();
    } else if (rendered && !rendered->timing().empty() && repeatable(rendered->timing().front())) {
        const auto& last = rendered->timing().front();
        // The repeat shares the last picture and moves one duration on: after a picture at 2.00 s
        // lasting 0.04 s comes one at 2.04 s, then 2.08 s, as each repeat is published in its
        // turn. The decode time is left invalid.
        SampleTimingInfo next{last.duration, last.presentationTimeStamp + last.duration, MediaTime::invalidTime()};
        SampleBuffer repeat = *rendered;
        repeat.setTiming({next});
        // Refused when the picture was withdrawn after it was read above; repeating it would then
        // bring back the old scene or overlays.
        if (!publish(frame->number, repeat)) {
            frame->finish(std::nullopt);
            return;
        }
        frame->finish(std::move(repeat));
        return;
    }

    // Past this point the frame counts as in flight, and each way out has to call `giveBackFrame`
    // exactly once: the failures below, the ends of `composeOnCpu`, or the task that
    // `completeFrame` posts. A missed one would leave the count too high for good.
    if (!admitFrame()) {
        frame->finish(std::nullopt);
        return;
    }

    // The framer advances by the time between pictures, not by the clock. With nothing published
    // yet, or a time that is not numeric, the step is 0.
    double elapsed = 0;
    if (input && rendered) {
        const MediaTime delta = input->presentationTimeStamp() - rendered->presentationTimeStamp();
        if (delta.isNumeric()) elapsed = delta.seconds();
    }
    const auto faces = faceObservationsQueue.getNonExpired();
    autoFramer_.isImmediate = autoFrameIsImmediate_.load();
    autoFramer_.update(faces.empty() ? FaceObservations{} : faces.front(), elapsed);
    frame->crop = autoFramer_.currentFrame;

    const auto entries = overlays();
    // The CPU road is tried before any GPU object is touched, so a compositor whose frames all go
    // that way does not ask for the state library or texture cache. A true result means the frame
    // is already finished, even if it failed.
    if (input && input->imageBuffer() && composeOnCpu(*frame, *input->imageBuffer(), entries)) return;

    updateFrameBufferTexture();
    if (!frameBufferTexture()) {
        Log::error("No frameBufferTexture", true);
        giveBackFrame();
        frame->finish(std::nullopt);
        return;
    }

    // If `frame->input` stays empty, `encodeFrame` draws only the overlays, over a cleared frame.
    if (input && input->imageBuffer())
        frame->input =
            PixelBufferBackedYCbCrTexture::make("Input", *input->imageBuffer(), gpu::TextureUsage::shaderRead);

    if (const auto masks = personSegmentationMaskQueue.getNonExpired(); !masks.empty()) {
        frame->mask = PixelBufferBackedTexture::make("Person Segmentation Mask Texture", masks.front(), 0,
                                                     gpu::TextureFormat::r16Float,
                                                     gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite);
    }

    const auto size = effectiveOutputSize();
    // This pool is apart from the CPU road's because a ReservedOutputPool holds one size and
    // format at a time. Sharing one would move the reservation back and forth whenever the roads
    // alternate with different formats.
    if (auto* pool = gpuOutputPool_.pool(size, PixelFormat::nv12FullRange))
        frame->output = PixelBufferBackedYCbCrTexture::make("Output", *pool, gpu::TextureUsage::shaderWrite);
    if (!frame->output) {
        Log::error("Failed to create output PixelBufferBackedYCbCrTexture", true);
        giveBackFrame();
        frame->finish(std::nullopt);
        return;
    }

    const OverlayQuadContext context{size, frame->crop, frame->mask ? frame->mask->texture : nullptr, &textureCache()};
    for (const auto& entry : entries) {
        if (auto quad = overlayQuad(entry, context)) frame->quads.push_back(std::move(*quad));
    }

    std::shared_ptr<gpu::CommandBuffer> buffer;
    if (environment_.makeCommandBuffer) {
        buffer = environment_.makeCommandBuffer();
    } else if (auto commandQueue = SharedGpu::commandQueue()) {
        buffer = commandQueue->makeCommandBuffer();
    }
    if (!buffer) {
        Log::error("Failed to create a Metal command buffer", true);
        giveBackFrame();
        frame->finish(std::nullopt);
        return;
    }
    captureScope().bracket(*buffer);
    encodeFrame(*frame, *buffer);

    // The handler is added before the commit, so the GPU cannot finish ahead of it. It owns the
    // frame but holds the compositor weakly: the caller's completion is still called if the
    // compositor goes first.
    std::weak_ptr<ServerVideoPipeline> weak = weak_from_this();
    buffer->addCompletedHandler([weak, frame](gpu::CommandBuffer& done) { completeFrame(weak, *frame, done); });
    buffer->commit();
}

// False means that the GPU road must draw the frame, and then nothing has been finished or given
// back. True means that the frame has ended here, with a picture or with nothing.
bool ServerVideoPipeline::composeOnCpu(Frame& frame, const PixelBuffer& input,
                                       const std::vector<OverlayEntry>& entries) {
    const auto size = effectiveOutputSize();
    // The masked flag starts false and is set if at least one image or text overlay is masked.
    // Files such as the watermark carry no mask and are not looked at.
    CompositorChoice::Frame asked{!filters_.empty(), autoFramer_.isEnabled, frame.crop, false, &input, size};
    for (const auto& entry : entries) {
        if (const auto* image = std::get_if<std::shared_ptr<OverlayImage>>(&entry); image && *image)
            asked.hasMaskedOverlay |= (*image)->content().isMasked.value_or(false);
        if (const auto* text = std::get_if<std::shared_ptr<OverlayText>>(&entry); text && *text)
            asked.hasMaskedOverlay |= (*text)->content().isMasked.value_or(false);
    }
    if (!compositorChoice().composesOnCpu(asked)) return false;

    // The output keeps the base's range and format: nothing is converted.
    const auto color = input.colorDescription();
    const auto planes = CpuSceneCompositor::overlayPlanes(entries, size, color.range, services_.planeCache);
    if (planes.empty() && input.size() == size) {
        // Nothing is drawn over the base, which fills the output exactly:
        // the program picture is the base's own buffer, shared, not a copy.
        giveBackFrame();
        finishCpuFrame(frame, PixelBuffer(input));
        return true;
    }
    auto* pool = cpuOutputPool_.pool(size, input.pixelFormat());
    auto output = pool ? pool->createPixelBuffer() : std::nullopt;
    if (!output || !CpuSceneCompositor::compose(input, *output, planes, baseScaler_)) {
        Log::error("Failed to create output PixelBufferBackedYCbCrTexture", true);
        giveBackFrame();
        frame.finish(std::nullopt);
        return true;
    }
    // The samples were blended in the base's own range and colours, so the output has to carry the
    // same description to be read correctly.
    output->setColorDescription(color);
    // Given back directly, as this already runs on the compositing queue, and ahead of the
    // completion, so the caller finds the frame no longer counted.
    giveBackFrame();
    finishCpuFrame(frame, std::move(*output));
    return true;
}

void ServerVideoPipeline::finishCpuFrame(Frame& frame, PixelBuffer picture) {
    auto made = SampleBuffer::make(std::move(picture), frame.timing);
    if (!made) {
        Log::error("Error converting output pixel buffer to sample buffer: " + made.error().message(), true);
        frame.finish(std::nullopt);
        return;
    }
    // The result is not tested: a picture that has been overtaken or withdrawn is not kept for
    // repeats, but the caller who asked for it still receives it.
    publish(frame.number, *made);
    frame.finish(std::move(*made));
}

void ServerVideoPipeline::encodeFrame(Frame& frame, gpu::CommandBuffer& buffer) {
    const auto target = frameBufferTexture();
    const Size<std::int64_t> size = target->size();
    const Rect all = Rect::make(0, 0, static_cast<double>(size.width), static_cast<double>(size.height));
    auto& library = stateLibrary();

    const Rect bounds = frame.input ? gpu::scaleAspectFit(all, frame.input->yTexture->doubleSize()) : Rect{};
    // An input that fills the frame is drawn opaque over every pixel, so the
    // frame is not cleared first.
    const bool inputCoversFrame = frame.input && bounds.minX() <= 0 && bounds.minY() <= 0 &&
                                  bounds.maxX() >= all.maxX() && bounds.maxY() >= all.maxY() &&
                                  library.renderPipelineState(Renderable::StateType::yCbCrToRGBA);
    // With `dontCare` the target's contents start undefined, so it needs an input that reaches all
    // four edges and a pipeline state to draw it with. A 1440 x 1080 input in a 1920 x 1080 frame
    // covers only x 240 to 1680, and the pass clears the rest.
    const auto pass = gpu::makeRenderPassDescriptor(
        {target}, {gpu::StoreAction::store}, {inputCoversFrame ? gpu::LoadAction::dontCare : gpu::LoadAction::clear});
    // The pass is encoded here, on the compositing queue.
    const std::span<const std::shared_ptr<Filter>> filters(filters_);
    gpu::encodeRenderPass(buffer, &pass, [&](gpu::RenderCommandEncoder& encoder) {
        const auto frameVertices = gpu::textureVertices(all);
        gpu::setVertexValue(encoder, std::span<const gpu::TextureVertex>(frameVertices),
                            gpu::vertexIndexFrameRectangle);
        gpu::setVertexValue(encoder, gpu::VertexUniforms{gpu::viewMatrix(size)}, gpu::vertexIndexUniforms);
        // Empty at the start because a new encoder has no pipeline state set. The draws share it
        // in their order: input, filters, then overlays, so the filters do not affect the
        // overlays.
        std::optional<Renderable::StateType> current;
        if (frame.input) {
            YCbCrToRGBA draw(Renderable::StateType::yCbCrToRGBA, frame.input->yTexture, frame.input->cbCrTexture,
                             bounds, frame.crop);
            draw.render(encoder, current, library);
            if (environment_.filtersSupported()) {
                for (const auto& filter : filters) filter->render(encoder, current, library);
            }
        }
        for (auto& quad : frame.quads) quad.render(encoder, current, library);
    });

    // Encoded after the render pass in the same buffer, as the conversion reads what that pass has
    // stored; the synchronizing blit follows because it needs the finished planes.
    encodeOutputPlanes(buffer, library, target, *frame.output);
    encodeSynchronize(buffer, *frame.output);
}

void ServerVideoPipeline::completeFrame(const std::weak_ptr<ServerVideoPipeline>& weak, Frame& frame,
                                        gpu::CommandBuffer& buffer) {
    // On the GPU thread. The count is given back where frames take it.
    pipelineQueue().post([weak] {
        if (auto self = weak.lock()) self->giveBackFrame();
    });

    // The read-back does not need the compositor, so the caller gets the picture even when `weak`
    // no longer locks; only the publishing is left out then. A failed read-back reaches the
    // completion as nothing, and the published picture stays as it was.
    auto result = readBackFrame(buffer, *frame.output, frame.timing);
    if (result) {
        if (auto self = weak.lock()) self->publish(frame.number, *result);
    }
    frame.finish(std::move(result));
}

}  // namespace sorven
