/*
 * Encodes a depth-driven blur over a frame texture in three render passes. The mask pass works on
 * the frame itself, the first blur pass samples it into two intermediate targets, and the second
 * combines those targets back into the frame. updateTextures has to have made both targets before
 * render is called, because render is const and encodes nothing without them. The uniform makers
 * turn the fixed directions and the blur amount into the steps each pass receives.
 */
#include "kit/compositing/pipelines/CinematicBlur.h"

#include <cstdint>
#include <span>

#include "kit/compositing/PipelineStateLibrary.h"
#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/GpuGeometry.h"
#include "kit/media/gpu/SharedGpu.h"

namespace sorven {

namespace {

using Type = PipelineStateLibrary::RenderPipelineStateType;

// A target is drawn into by the first blur pass and sampled by the second, so it needs both
// usages.
std::shared_ptr<gpu::Texture> makeTarget(gpu::Device& device, Size<std::int64_t> size, const char* label) {
    return device.makeTexture({gpu::TextureFormat::rgba16Float, static_cast<int>(size.width),
                               static_cast<int>(size.height),
                               gpu::TextureUsage::shaderRead | gpu::TextureUsage::renderTarget, label});
}

// The frame rectangle and its view, as every pass binds them.
void bindFrame(gpu::RenderCommandEncoder& encoder, Size<std::int64_t> size) {
    // The strip is laid out in frame pixels and the view matrix is made from the same size, so the
    // two have to change together.
    const auto vertices =
        gpu::textureVertices(Rect::make(0, 0, static_cast<double>(size.width), static_cast<double>(size.height)));
    const std::span<const gpu::TextureVertex> strip(vertices);
    gpu::setVertexValue(encoder, strip, gpu::vertexIndexFrameRectangle);
    gpu::setVertexValue(encoder, gpu::VertexUniforms{gpu::viewMatrix(size)}, gpu::vertexIndexUniforms);
    // The mask pass's vertex function reads its strip from the drawable's slot.
    gpu::setVertexValue(encoder, strip, gpu::vertexIndexVertices);
}

}  // namespace

void CinematicBlur::updateTextures(Size<std::int64_t> size, const std::shared_ptr<gpu::Device>& device) {
    // Both targets are checked, so if only one could be made last time, the next call tries again
    // instead of keeping the incomplete pair.
    if (verticalTexture && diagonalTexture && verticalTexture->size() == size && diagonalTexture->size() == size)
        return;
    const auto target = device ? device : SharedGpu::device();
    // Without a device both members become null, which drops targets of an outdated size and makes
    // render do nothing.
    verticalTexture = target ? makeTarget(*target, size, "Cinematic Blur Vertical Texture") : nullptr;
    diagonalTexture = target ? makeTarget(*target, size, "Cinematic Blur Diagonal Texture") : nullptr;
}

gpu::Float2 CinematicBlur::step(gpu::Float2 direction, Size<std::int64_t> size) const {
    // Turns a length in pixels into texture coordinates, dividing each axis by its own extent so
    // the blur is equally long in every direction on a frame that is not square. At 1920x1080 and
    // 14 pixels, direction90 gives about (0, 0.01296) and directionMinus30 about (0.00631,
    // -0.00648). The size must not be zero.
    const float amount = static_cast<float>(blurAmount);
    return {amount * direction.x / static_cast<float>(size.width),
            amount * direction.y / static_cast<float>(size.height)};
}

gpu::CinematicBlurUniforms CinematicBlur::maskPassUniforms(float focusDistance, bool invertDepth) const {
    // The fields are filled by position, here and in the two makers below. The mask pass takes no
    // steps, so only the focus distance and the inversion flag matter to it.
    return {{0, 0}, {0, 0}, focusDistance, invertDepth};
}

gpu::CinematicBlurUniforms CinematicBlur::firstPassUniforms(Size<std::int64_t> size, bool invertDepth) const {
    return {step(direction90, size), step(directionMinus30, size), 0, invertDepth};
}

gpu::CinematicBlurUniforms CinematicBlur::secondPassUniforms(Size<std::int64_t> size, bool invertDepth) const {
    // The directions 90, -30 and 210 degrees lie 120 degrees apart. The -30 step is used in both
    // blur passes, the other two in one each.
    return {step(directionMinus30, size), step(direction210, size), 0, invertDepth};
}

void CinematicBlur::render(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& texture,
                           const std::vector<std::shared_ptr<gpu::Texture>>& depthTextures, bool invertDepth,
                           std::optional<float> focusDistance, PipelineStateLibrary& states) const {
    if (!texture || depthTextures.empty() || !verticalTexture || !diagonalTexture) return;
    const auto maskState = states.renderPipelineState(Type::cinematicBlurMaskPass);
    const auto firstState = states.renderPipelineState(Type::cinematicBlurFirstBlurPass);
    const auto secondState = states.renderPipelineState(Type::cinematicBlurSecondBlurPass);
    // All three states are checked before anything is encoded, so a missing one leaves the frame
    // untouched instead of masked but not blurred.
    if (!maskState || !firstState || !secondState) return;

    const auto size = texture->size();
    const float focus = focusDistance.value_or(defaultFocusDistance);

    // The mask pass reads the frame from its own attachment (framebuffer
    // fetch): GL does not allow sampling a texture the pass renders into.
    const auto maskPass = gpu::makeRenderPassDescriptor({texture}, {gpu::StoreAction::store}, {gpu::LoadAction::load});
    // The attachment is loaded, not cleared, because this pass still needs the picture already
    // drawn in it.
    gpu::encodeRenderPass(commandBuffer, &maskPass, [&](gpu::RenderCommandEncoder& encoder) {
        encoder.setLabel("Cinematic Blur Mask Pass");
        bindFrame(encoder, size);
        encoder.setRenderPipelineState(maskState);
        gpu::setFragmentValue(encoder, maskPassUniforms(focus, invertDepth), gpu::fragmentIndexUniforms);
        // Depth maps start at slot 1, so two maps take slots 1 and 2. The count bound next tells
        // the shader how many there are.
        for (std::size_t i = 0; i < depthTextures.size(); ++i) encoder.setFragmentTexture(depthTextures[i], i + 1);
        gpu::setFragmentValue(encoder, static_cast<std::int64_t>(depthTextures.size()),
                              gpu::fragmentIndexDepthTextureCount);
        encoder.drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4);
    });

    // The attachments are listed vertical first, then diagonal, and the second blur pass binds
    // them as textures 0 and 1 in that same order.
    const auto firstPass = gpu::makeRenderPassDescriptor({verticalTexture, diagonalTexture},
                                                         {gpu::StoreAction::store, gpu::StoreAction::store},
                                                         {gpu::LoadAction::dontCare, gpu::LoadAction::dontCare});
    gpu::encodeRenderPass(commandBuffer, &firstPass, [&](gpu::RenderCommandEncoder& encoder) {
        encoder.setLabel("Cinematic Blur First Blur Pass");
        bindFrame(encoder, size);
        encoder.setRenderPipelineState(firstState);
        gpu::setFragmentValue(encoder, firstPassUniforms(size, invertDepth), gpu::fragmentIndexUniforms);
        encoder.setFragmentTexture(texture, 0);
        encoder.drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4);
    });

    const auto secondPass =
        gpu::makeRenderPassDescriptor({texture}, {gpu::StoreAction::store}, {gpu::LoadAction::dontCare});
    // By now the picture lives in the two targets, so the frame's old content need not be loaded.
    // This pass has to follow the first one, since it overwrites the texture that pass samples.
    gpu::encodeRenderPass(commandBuffer, &secondPass, [&](gpu::RenderCommandEncoder& encoder) {
        encoder.setLabel("Cinematic Blur Second Blur Pass");
        bindFrame(encoder, size);
        encoder.setRenderPipelineState(secondState);
        gpu::setFragmentValue(encoder, secondPassUniforms(size, invertDepth), gpu::fragmentIndexUniforms);
        encoder.setFragmentTexture(verticalTexture, 0);
        encoder.setFragmentTexture(diagonalTexture, 1);
        encoder.drawPrimitives(gpu::PrimitiveType::triangleStrip, 0, 4);
    });
}

}  // namespace sorven
