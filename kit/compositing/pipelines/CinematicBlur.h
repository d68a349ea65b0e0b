// The phone-side compositor's background blur: a focus mask from the depth
// maps (how far each pixel lies from the focus distance, kept in the
// frame's alpha), then a hexagonal bokeh blur in two passes along three
// directions, the first writing two half-float targets at once.
//
// Used on the compositing queue; the intermediate targets are reused from
// frame to frame and remade on a size change.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "kit/core/Size.h"
#include "kit/media/gpu/CommandBuffer.h"
#include "kit/media/gpu/Device.h"
#include "kit/media/gpu/ShaderTypes.h"
#include "kit/media/gpu/Texture.h"

namespace sorven {

class PipelineStateLibrary;

class CinematicBlur {
public:
    // Unit vectors named by their angle, counter-clockwise from +x.
    static constexpr gpu::Float2 direction90{7.54979e-08f, 1.0f};
    static constexpr gpu::Float2 directionMinus30{0.8660254f, -0.49999997f};
    static constexpr gpu::Float2 direction210{-0.8660253f, -0.50000024f};
    static constexpr float defaultFocusDistance = 0.5f;

    // Length of the direction steps, in pixels of the frame.
    double blurAmount = 14.0;
    std::shared_ptr<gpu::Texture> verticalTexture;
    std::shared_ptr<gpu::Texture> diagonalTexture;

    // Both targets exist at `size` afterwards (rgba16Float, shader read and
    // render target), unless the device cannot make them.
    void updateTextures(Size<std::int64_t> size, const std::shared_ptr<gpu::Device>& device = nullptr);

    // Encodes the mask pass and the two blur passes over `texture` (read and
    // written in place). Nothing without depth textures, targets or states.
    void render(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& texture,
                const std::vector<std::shared_ptr<gpu::Texture>>& depthTextures, bool invertDepth,
                std::optional<float> focusDistance, PipelineStateLibrary& library) const;

    // `direction` scaled to `blurAmount` pixels of a frame of `size`.
    gpu::Float2 step(gpu::Float2 direction, Size<std::int64_t> size) const;
    // The records the three passes get.
    gpu::CinematicBlurUniforms maskPassUniforms(float focusDistance, bool invertDepth) const;
    gpu::CinematicBlurUniforms firstPassUniforms(Size<std::int64_t> size, bool invertDepth) const;
    gpu::CinematicBlurUniforms secondPassUniforms(Size<std::int64_t> size, bool invertDepth) const;
};

}  // namespace sorven
