/*
 * Builds one render pipeline per output plane and encodes one pass for each. `make` gives an
 * object only when both states were built, so `encode` does not have to check them. Both passes
 * sample the same RGBA texture and share a vertex shader; they differ in fragment source, colour
 * format and target.
 */
#include "kit/media/gpu/RgbaToYCbCrPasses.h"

#include "kit/media/YCbCrMatrix.h"
#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/ShaderSources.h"

namespace sorven::gpu {

namespace {

std::shared_ptr<const RenderPipelineState> makeState(Device& device, const std::string& label,
                                                     const std::string& fragment, TextureFormat format,
                                                     std::string* error) {
    RenderPipelineDescriptor descriptor;
    descriptor.label = label;
    descriptor.vertexSource = RgbaToYCbCrPasses::vertexSource();
    descriptor.fragmentSource = fragment;
    // Blending stays off by default, so the fragment's value replaces the sample. The format given
    // here is the one the pass's target has to have.
    descriptor.colorAttachments.push_back({.format = format});
    return device.makeRenderPipelineState(descriptor, error);
}

void encodePass(CommandBuffer& buffer, const std::string& label,
                const std::shared_ptr<const RenderPipelineState>& state, const std::shared_ptr<Texture>& source,
                const std::shared_ptr<Texture>& target) {
    // Every sample of the target is written, so what it held is not loaded.
    const auto pass = makeRenderPassDescriptor({target}, {StoreAction::store}, {LoadAction::dontCare});
    encodeRenderPass(buffer, &pass, [&](RenderCommandEncoder& encoder) {
        encoder.setLabel(label);
        encoder.setRenderPipelineState(state);
        encoder.setFragmentTexture(source, 0);
        // One triangle with no vertex buffer bound here, so the vertex shader has to produce the
        // positions by itself.
        encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
    });
}

}  // namespace

std::string RgbaToYCbCrPasses::vertexSource() { return std::string(embedded::FullTarget_vert_glsl); }

std::string RgbaToYCbCrPasses::lumaFragmentSource() {
    return glslYCbCrConstants() + std::string(embedded::RgbaToLuma_frag_glsl);
}

std::string RgbaToYCbCrPasses::chromaFragmentSource() {
    return glslYCbCrConstants() + std::string(embedded::RgbaToChroma_frag_glsl);
}

std::shared_ptr<const RgbaToYCbCrPasses> RgbaToYCbCrPasses::make(Device& device, std::string* error) {
    auto luma = makeState(device, "rgbaToLuma", lumaFragmentSource(), TextureFormat::r8Unorm, error);
    // Stopping here leaves `error` with the luma failure, as the chroma build is not tried.
    if (!luma) return nullptr;
    auto chroma = makeState(device, "rgbaToChroma", chromaFragmentSource(), TextureFormat::rg8Unorm, error);
    if (!chroma) return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<const RgbaToYCbCrPasses>(new RgbaToYCbCrPasses(std::move(luma), std::move(chroma)));
}

void RgbaToYCbCrPasses::encode(CommandBuffer& buffer, const std::shared_ptr<Texture>& rgba,
                               const std::shared_ptr<Texture>& y, const std::shared_ptr<Texture>& cbCr) const {
    // Tested before either pass, so a missing chroma target does not leave a luma plane encoded
    // alone.
    if (!rgba || !y || !cbCr) return;
    encodePass(buffer, "RGBA to Y", luma_, rgba, y);
    encodePass(buffer, "RGBA to CbCr", chroma_, rgba, cbCr);
}

}  // namespace sorven::gpu
