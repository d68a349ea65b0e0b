// The render passes that turn a composed RGBA frame into the luma and CbCr
// planes of a full-range 4:2:0 ('420f') picture: a luma pass at the frame's
// size and a chroma pass at half its size, one fragment per output sample,
// with the arithmetic of the compute kernel (RgbaToYCbCrKernel.h) and the
// same BT.709 full-range matrix. On a CPU rasterizer they cost a fraction of
// the kernel: fragments are shaded many at a time and leave through the
// render-target path, where the kernel's scattered image stores do not.
//
// Made once per device and immutable; encoded on the thread that encodes the
// frame.
#pragma once

#include <memory>
#include <string>

#include "kit/media/gpu/CommandBuffer.h"
#include "kit/media/gpu/Device.h"
#include "kit/media/gpu/PipelineState.h"
#include "kit/media/gpu/Texture.h"

namespace sorven::gpu {

class RgbaToYCbCrPasses {
public:
    // The sources of the two states: the shared matrix constants, then the body.
    static std::string vertexSource();
    static std::string lumaFragmentSource();
    static std::string chromaFragmentSource();

    // Nothing when a state does not build on `device` (`error` says why).
    static std::shared_ptr<const RgbaToYCbCrPasses> make(Device& device, std::string* error = nullptr);

    // Encodes the luma pass into `y` (r8Unorm, the size of `rgba`) and the
    // chroma pass into `cbCr` (rg8Unorm, half the size rounded up). Nothing
    // is encoded without all three textures; a pass whose encoder cannot be
    // opened is left out.
    void encode(CommandBuffer& buffer, const std::shared_ptr<Texture>& rgba, const std::shared_ptr<Texture>& y,
                const std::shared_ptr<Texture>& cbCr) const;

private:
    RgbaToYCbCrPasses(std::shared_ptr<const RenderPipelineState> luma,
                      std::shared_ptr<const RenderPipelineState> chroma)
        : luma_(std::move(luma)), chroma_(std::move(chroma)) {}

    std::shared_ptr<const RenderPipelineState> luma_;
    std::shared_ptr<const RenderPipelineState> chroma_;
};

}  // namespace sorven::gpu
