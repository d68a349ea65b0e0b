/*
 * Turns camera sample buffers into output-sized ones, with at most one command buffer per frame.
 * render posts to the pipeline queue, where renderFrame either hands the picture straight back or
 * draws it into the frame buffer texture, blurs it if asked, encodes the output planes and
 * commits. When the GPU is done, completeFrame reads the planes back and answers the caller. A
 * shared Frame carries the timing, output and completion between these stages, and every way out
 * of renderFrame and completeFrame ends in its finish.
 */
#include "kit/compositing/pipelines/ClientVideoPipeline.h"

#include <algorithm>
#include <span>

#include "kit/compositing/PipelineStateLibrary.h"
#include "kit/compositing/YCbCrToRGBA.h"
#include "kit/compositing/pipelines/FrameOutput.h"
#include "kit/core/Log.h"
#include "kit/media/gpu/DepthValue.h"
#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/GpuGeometry.h"
#include "kit/media/gpu/SharedGpu.h"
#include "kit/platform/Check.h"

namespace sorven {

// What a frame still needs after its commands are committed. The completed handler holds it by
// shared_ptr, so the output textures live until they have been read back.
struct ClientVideoPipeline::Frame {
    std::optional<SampleTimingInfo> timing;
    std::optional<PixelBufferBackedYCbCrTexture> output;
    Completion completion;

    void finish(std::optional<SampleBuffer> result) {
        // The completion is emptied before it is called, so a second finish does nothing and a
        // caller that passed none is simply skipped.
        if (auto done = std::exchange(completion, nullptr)) done(std::move(result));
    }
};

// The constructor is public for std::make_shared and takes the private Passkey to steer callers
// here. Shared ownership is required because render calls shared_from_this.
std::shared_ptr<ClientVideoPipeline> ClientVideoPipeline::make(const Clock& clock, PipelineStateLibrary& library) {
    return std::make_shared<ClientVideoPipeline>(Passkey{}, clock, library);
}

// The library is kept by reference and must outlive the pipeline, including frames still queued,
// which hold the pipeline alive.
ClientVideoPipeline::ClientVideoPipeline(Passkey, const Clock& clock, PipelineStateLibrary& library)
    : VideoPipeline("ClientVideoPipeline", std::make_shared<const BackingScaleSource>()),
      // Owners fill them from their own threads while frames read them here.
      depthDataQueue(3, 0.15, true, clock),
      faceObservationsQueue(1, 0.45, true, clock),
      library_(library) {}

// Depth and disparity of the same width share one texture format, so the format alone does not
// tell them apart; isInvertedDepth does.
gpu::TextureFormat ClientVideoPipeline::depthTextureFormat(PixelFormat format) {
    switch (format) {
        case PixelFormat::depthFloat32:
        case PixelFormat::disparityFloat32: return gpu::TextureFormat::r32Float;
        case PixelFormat::depthFloat16:
        case PixelFormat::disparityFloat16: return gpu::TextureFormat::r16Float;
        default: return gpu::TextureFormat::bgra8Unorm;
    }
}

bool ClientVideoPipeline::isInvertedDepth(PixelFormat format) {
    return format == PixelFormat::disparityFloat32 || format == PixelFormat::disparityFloat16;
}

void ClientVideoPipeline::updateWithSettings(const ClientVideoPipelineSettings& settings) {
    if (settings.enableCinematicBlur) cinematicBlurIsEnabled_.store(*settings.enableCinematicBlur);
}

void ClientVideoPipeline::render(SampleBuffer sampleBuffer, Completion completion) {
    // The task owns a reference to the pipeline, so a queued frame still runs if the caller lets
    // go of it meanwhile.
    pipelineQueue().post(
        [self = shared_from_this(), input = std::move(sampleBuffer), completion = std::move(completion)]() mutable {
            self->renderFrame(std::move(input), std::move(completion));
        });
}

void ClientVideoPipeline::updateDepthDataTextures() {
    SORVEN_DCHECK_RUN_ON(pipelineQueue());
    const auto live = depthDataQueue.getNonExpired();
    // Entries whose map has expired go first, which releases their textures. Maps are matched by
    // pointer, not by content.
    std::erase_if(depthDataTextures_,
                  [&](const auto& entry) { return std::find(live.begin(), live.end(), entry.first) == live.end(); });
    for (const auto& data : live) {
        if (!data) continue;
        const bool wrapped = std::any_of(depthDataTextures_.begin(), depthDataTextures_.end(),
                                         [&](const auto& entry) { return entry.first == data; });
        if (wrapped) continue;
        auto texture = PixelBufferBackedTexture::make("Depth Texture", data->depthDataMap, 0,
                                                      depthTextureFormat(data->depthDataMap.pixelFormat()),
                                                      gpu::TextureUsage::shaderRead | gpu::TextureUsage::shaderWrite);
        // A map that cannot be wrapped is tried again next frame while it lives.
        if (texture) depthDataTextures_.emplace_back(data, std::move(*texture));
    }
    // Oldest first: the queue's order, whatever order the entries were made in.
    std::stable_sort(depthDataTextures_.begin(), depthDataTextures_.end(), [&](const auto& a, const auto& b) {
        // With live maps A and B, A may fail to wrap at first and be added after B; sorting by
        // position in `live` puts A back in front. The order matters because renderFrame takes
        // focus and inversion from the first entry.
        return std::find(live.begin(), live.end(), a.first) < std::find(live.begin(), live.end(), b.first);
    });
}

std::optional<float> ClientVideoPipeline::focusDistance(const PixelBuffer& map) const {
    const auto faces = faceObservationsQueue.getNonExpired();
    // There may be no unexpired observation at all, or one that found no face. Either way no
    // distance is returned and CinematicBlur falls back to its default.
    if (faces.empty() || faces.front().empty()) return std::nullopt;
    const Rect& box = faces.front().front().boundingBox;
    const double x = box.midX() * map.width();
    // The face box is in 0…1 with y counted from the bottom, while map rows count from the top. In
    // a 640x480 map, a box centred at (0.5, 0.75) is read at x = 320, y = 120.
    const double y = (1 - box.midY()) * map.height();
    return gpu::depthValue(map, x, y) + 0.25f;
}

void ClientVideoPipeline::renderFrame(SampleBuffer input, Completion completion) {
    SORVEN_DCHECK_RUN_ON(pipelineQueue());
    auto frame = std::make_shared<Frame>();
    if (!input.timing().empty()) frame->timing = input.timing().front();
    frame->completion = std::move(completion);
    if (!input.imageBuffer()) {
        Log::error("No imageBuffer", true);
        frame->finish(std::nullopt);
        return;
    }
    const PixelBuffer& picture = *input.imageBuffer();
    const auto size = effectiveOutputSize();
    const bool blur = cinematicBlurIsEnabled();
    // The shortcut needs both blur off and an exact size match. It leaves before admitFrame, so
    // the in-flight count is not involved.
    if (!blur && picture.width() == size.width && picture.height() == size.height) {
        // Published before the move below, which leaves `input` and the `picture` reference unfit
        // for use.
        renderedSampleBuffer.set(input);
        frame->finish(std::move(input));
        return;
    }

    updateFrameBufferTexture();
    if (!frameBufferTexture()) {
        Log::error("No frameBufferTexture", true);
        frame->finish(std::nullopt);
        return;
    }
    // The textures are made before the frame is admitted, so a failure here has no in-flight count
    // to give back.
    auto in = PixelBufferBackedYCbCrTexture::make("Input", picture, gpu::TextureUsage::shaderRead);
    if (!in) {
        Log::error("Failed to create input PixelBufferBackedYCbCrTexture", true);
        frame->finish(std::nullopt);
        return;
    }
    frame->output = PixelBufferBackedYCbCrTexture::make("Output", size, gpu::TextureUsage::shaderWrite);
    if (!frame->output) {
        Log::error("Failed to create output PixelBufferBackedYCbCrTexture", true);
        frame->finish(std::nullopt);
        return;
    }
    updateDepthDataTextures();
    if (blur) cinematicBlur_.updateTextures({picture.width(), picture.height()});

    const auto& label = captureScope().label();
    // Once admitted, a frame has to lower numberOfFramesInFlight exactly once: just below if there
    // is no command buffer, otherwise in completeFrame.
    if (!admitFrame(label.empty() ? std::string_view("Unknown") : std::string_view(label))) {
        frame->finish(std::nullopt);
        return;
    }

    auto commandQueue = SharedGpu::commandQueue();
    auto buffer = commandQueue ? commandQueue->makeCommandBuffer() : nullptr;
    if (!buffer) {
        Log::error("Failed to create a Metal command buffer", true);
        numberOfFramesInFlight -= 1;
        frame->finish(std::nullopt);
        return;
    }
    captureScope().bracket(*buffer);
    auto& library = library_;

    const auto target = frameBufferTexture();
    const Size<std::int64_t> targetSize = target->size();
    const Rect all = Rect::make(0, 0, static_cast<double>(targetSize.width), static_cast<double>(targetSize.height));
    // The target is cleared because the aspect-fit picture may not cover it. A 640x480 picture in
    // a 1280x720 output is drawn 960 wide, and the other 320 columns would otherwise keep old
    // content.
    const auto pass = gpu::makeRenderPassDescriptor({target}, {gpu::StoreAction::store}, {gpu::LoadAction::clear});
    gpu::encodeRenderPass(*buffer, &pass, [&](gpu::RenderCommandEncoder& encoder) {
        std::optional<Renderable::StateType> current;
        const auto vertices = gpu::textureVertices(all);
        gpu::setVertexValue(encoder, std::span<const gpu::TextureVertex>(vertices), gpu::vertexIndexFrameRectangle);
        gpu::setVertexValue(encoder, gpu::VertexUniforms{gpu::viewMatrix(targetSize)}, gpu::vertexIndexUniforms);
        const Rect output = Rect::make(0, 0, static_cast<double>(size.width), static_cast<double>(size.height));
        YCbCrToRGBA draw(Renderable::StateType::yCbCrToRGBA, in->yTexture, in->cbCrTexture,
                         gpu::scaleAspectFit(output, in->yTexture->doubleSize()), gpu::textureCoordinateBounds);
        draw.render(encoder, current, library);
    });

    // With blur on but no live depth map, the frame goes out sharp instead of being dropped.
    if (cinematicBlurIsEnabled() && !depthDataTextures_.empty()) {
        // The oldest unexpired map decides focus and whether depth is inverted.
        const PixelBuffer& map = depthDataTextures_.front().first->depthDataMap;
        std::vector<std::shared_ptr<gpu::Texture>> depthTextures;
        for (const auto& [data, texture] : depthDataTextures_) depthTextures.push_back(texture.texture);
        cinematicBlur_.render(*buffer, target, depthTextures, isInvertedDepth(map.pixelFormat()), focusDistance(map),
                              library);
    }

    // The planes are made from the target, so this has to be encoded after the blur has written
    // its result there.
    encodeOutputPlanes(*buffer, library, target, *frame->output);
    encodeSynchronize(*buffer, *frame->output);
    // The handler holds the pipeline weakly, so a frame on the GPU does not keep it alive. It has
    // to be added before the commit, or the buffer could complete without it.
    std::weak_ptr<ClientVideoPipeline> weak = weak_from_this();
    // The input's textures live until the GPU is done with them.
    buffer->addCompletedHandler(
        [weak, frame, in = std::move(in)](gpu::CommandBuffer& done) { completeFrame(weak, *frame, done); });
    buffer->commit();
}

void ClientVideoPipeline::completeFrame(const std::weak_ptr<ClientVideoPipeline>& weak, Frame& frame,
                                        gpu::CommandBuffer& buffer) {
    // The count is lowered on the pipeline queue, where renderFrame also changes it, and before
    // the read-back so that slow copying does not hold up the next frame's admission.
    pipelineQueue().post([weak] {
        if (auto self = weak.lock()) self->numberOfFramesInFlight -= 1;
    });
    auto result = readBackFrame(buffer, *frame.output, frame.timing);
    // A failed read-back keeps the last good picture in renderedSampleBuffer. The caller is
    // answered below in either case, even if the pipeline is gone.
    if (result) {
        if (auto self = weak.lock()) self->renderedSampleBuffer.set(result);
    }
    frame.finish(std::move(result));
}

}  // namespace sorven
