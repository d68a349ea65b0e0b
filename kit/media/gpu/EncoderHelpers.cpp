/*
 * Wraps the opening and ending of encoders around the work done with them, and builds the inputs
 * such work needs. The three scope functions share one path: open, run the body, end.
 * encodeRGBAToYCbCr follows the same path with a fixed body and takes its dispatch size from
 * rgbaToYCbCrThreadgroups.
 */
#include "kit/media/gpu/EncoderHelpers.h"

#include "kit/platform/Check.h"

namespace sorven::gpu {

void encodeRenderPass(CommandBuffer& buffer, const RenderPassDescriptor* pass,
                      const std::function<void(RenderCommandEncoder&)>& body) {
    if (!pass) return;
    auto encoder = buffer.makeRenderCommandEncoder(*pass);
    if (!encoder) return;
    // The encoder is destroyed when this function returns, so body must not keep the reference.
    body(*encoder);
    encoder->endEncoding();
}

void encodeCompute(CommandBuffer& buffer, const std::function<void(ComputeCommandEncoder&)>& body) {
    auto encoder = buffer.makeComputeCommandEncoder();
    if (!encoder) return;
    body(*encoder);
    encoder->endEncoding();
}

void encodeBlit(CommandBuffer& buffer, const std::function<void(BlitCommandEncoder&)>& body) {
    auto encoder = buffer.makeBlitCommandEncoder();
    if (!encoder) return;
    body(*encoder);
    encoder->endEncoding();
}

RenderPassDescriptor makeRenderPassDescriptor(const std::vector<std::shared_ptr<Texture>>& textures,
                                              const std::vector<StoreAction>& storeActions,
                                              const std::vector<LoadAction>& loadActions) {
    // The loop indexes both action lists by texture position; surplus actions are ignored.
    SORVEN_CHECK(storeActions.size() >= textures.size() && loadActions.size() >= textures.size());
    RenderPassDescriptor pass;
    for (std::size_t i = 0; i < textures.size(); ++i) {
        RenderPassColorAttachment attachment;
        attachment.texture = textures[i];
        attachment.storeAction = storeActions[i];
        attachment.loadAction = loadActions[i];
        pass.colorAttachments.push_back(std::move(attachment));
    }
    return pass;
}

GridSize rgbaToYCbCrThreadgroups(std::int64_t width, std::int64_t height) {
    // Clamped before the cast, since a negative size would turn into a huge unsigned one.
    const auto w = static_cast<std::size_t>(std::max<std::int64_t>(width, 0));
    const auto h = static_cast<std::size_t>(std::max<std::int64_t>(height, 0));
    // Rounds up to whole groups: 1920 x 1080 gives 120 x 68 groups, which cover 1088 rows, so the
    // kernel is also run for 8 rows below the picture.
    return {(w + 15) / 16, (h + 15) / 16, 1};
}

void encodeRGBAToYCbCr(CommandBuffer& buffer, const std::shared_ptr<const ComputePipelineState>& state,
                       const std::shared_ptr<Texture>& rgba, const std::shared_ptr<Texture>& y,
                       const std::shared_ptr<Texture>& cbCr) {
    if (!state || !rgba) return;
    auto encoder = buffer.makeComputeCommandEncoder();
    if (!encoder) return;
    encoder->setLabel("RGBA to YCbCr");
    encoder->setComputePipelineState(state);
    // The indices 0, 1 and 2 must match the texture bindings in the kernel.
    encoder->setTexture(rgba, 0);
    encoder->setTexture(y, 1);
    encoder->setTexture(cbCr, 2);
    encoder->dispatchThreadgroups(rgbaToYCbCrThreadgroups(rgba->width(), rgba->height()),
                                  rgbaToYCbCrThreadsPerThreadgroup);
    encoder->endEncoding();
}

}  // namespace sorven::gpu
