// The input pass: a bi-planar picture (luma r8Unorm, CbCr rg8Unorm at half
// size, views of one pixel buffer) drawn into the RGBA frame at `bounds`,
// with `textureCoordinates` the normalized crop (y up) that fills them.
// Made per frame; used on the encoding queue.
#pragma once

#include <memory>

#include "kit/compositing/Renderable.h"
#include "kit/core/Rect.h"
#include "kit/media/gpu/Texture.h"

namespace sorven {

struct YCbCrToRGBA final : Renderable {
    YCbCrToRGBA(StateType type, std::shared_ptr<gpu::Texture> y, std::shared_ptr<gpu::Texture> cbCr, Rect bounds,
                Rect textureCoordinates)
        : stateType(type),
          yTexture(std::move(y)),
          cbCrTexture(std::move(cbCr)),
          bounds(bounds),
          textureCoordinates(textureCoordinates) {}

    StateType stateType;
    std::shared_ptr<gpu::Texture> yTexture;
    std::shared_ptr<gpu::Texture> cbCrTexture;
    Rect bounds;
    Rect textureCoordinates;

    StateType renderPipelineStateType() const override { return stateType; }
    std::string_view typeName() const override { return "YCbCrToRGBA"; }
    void setVertexData(gpu::RenderCommandEncoder& encoder) const override;
    void setFragmentData(gpu::RenderCommandEncoder& encoder) override;
};

}  // namespace sorven
