/*
 * Sends the corners of the target rectangle with their crop coordinates, then binds luma at index
 * 0 and CbCr at index 1. The caller picks the pipeline state through stateType.
 */
#include "kit/compositing/YCbCrToRGBA.h"

#include <array>
#include <span>

#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/GpuGeometry.h"

namespace sorven {

void YCbCrToRGBA::setVertexData(gpu::RenderCommandEncoder& encoder) const {
    const auto positions = gpu::vertices(bounds, false);
    const auto coordinates = gpu::textureCoordinates(textureCoordinates);
    std::array<gpu::TextureVertex, 4> vertices{};
    // Corner i takes crop coordinate i, so both helpers must use one corner order.
    for (std::size_t i = 0; i < 4; ++i) vertices[i] = {positions[i], coordinates[i]};
    gpu::setVertexValue(encoder, std::span<const gpu::TextureVertex>(vertices), gpu::vertexIndexVertices);
}

void YCbCrToRGBA::setFragmentData(gpu::RenderCommandEncoder& encoder) {
    encoder.setFragmentTexture(yTexture, 0);
    encoder.setFragmentTexture(cbCrTexture, 1);
}

}  // namespace sorven
