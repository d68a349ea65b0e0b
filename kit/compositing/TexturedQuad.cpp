/*
 * Feeds a textured rectangle to the encoder. Whether there is a mask decides both the vertex
 * layout here and the state chosen by renderPipelineStateType, so the two must change together.
 */
#include "kit/compositing/TexturedQuad.h"

#include <array>
#include <span>

#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/GpuGeometry.h"

namespace sorven {

void TexturedQuad::setVertexData(gpu::RenderCommandEncoder& encoder) const {
    if (!maskTexture_) {
        const auto vertices = gpu::textureVertices(bounds_);
        gpu::setVertexValue(encoder, std::span<const gpu::TextureVertex>(vertices), gpu::vertexIndexVertices);
        return;
    }
    const auto positions = gpu::vertices(bounds_, false);
    const auto corners = gpu::vertices(bounds_, true);
    const auto mask = gpu::textureCoordinates(maskTextureCoordinates_.value_or(Rect{}));
    std::array<gpu::MaskedTextureVertex, 4> vertices{};
    // The three arrays are joined by index, so they must list the corners in the same order.
    for (std::size_t i = 0; i < 4; ++i) vertices[i] = {positions[i], corners[i], mask[i]};
    gpu::setVertexValue(encoder, std::span<const gpu::MaskedTextureVertex>(vertices), gpu::vertexIndexVertices);
}

void TexturedQuad::setFragmentData(gpu::RenderCommandEncoder& encoder) {
    encoder.setFragmentTexture(texture_, 0);
    // Passes null when there is no mask.
    encoder.setFragmentTexture(maskTexture_, 1);
}

}  // namespace sorven
