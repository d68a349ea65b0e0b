// One draw of the compositor's render pass: a four-vertex triangle strip
// with one pipeline state of the catalogue. The common render step sets the
// state only when the kind changes between consecutive draws of a pass, wraps
// the draw in a debug group named after the drawable's type, and skips the
// draw (silently) when the state is absent.
//
// Drawables are built per frame and used on the queue that encodes it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "kit/compositing/PipelineStateLibrary.h"
#include "kit/media/gpu/CommandEncoder.h"

namespace sorven {

class Renderable {
public:
    using StateType = PipelineStateLibrary::RenderPipelineStateType;

    virtual ~Renderable() = default;

    virtual StateType renderPipelineStateType() const = 0;
    gpu::PrimitiveType primitiveType() const { return gpu::PrimitiveType::triangleStrip; }
    std::size_t vertexCount() const { return 4; }
    // The debug group of the draw: the type's name ("TexturedQuad", "LUTFilter", …).
    virtual std::string_view typeName() const = 0;
    virtual void setVertexData(gpu::RenderCommandEncoder& encoder) const = 0;
    virtual void setFragmentData(gpu::RenderCommandEncoder& encoder) = 0;

    // `currentStateType` is the kind last set on this encoder in this pass
    // (empty at its start); it changes only when a state was set.
    void render(gpu::RenderCommandEncoder& encoder, std::optional<StateType>& currentStateType,
                PipelineStateLibrary& library);
};

}  // namespace sorven
