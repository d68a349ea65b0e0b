/*
 * The fixed frame of a draw: pick the pipeline state, let the subclass bind its vertex and
 * fragment data, then issue the primitives.
 */
#include "kit/compositing/Renderable.h"

namespace sorven {

void Renderable::render(gpu::RenderCommandEncoder& encoder, std::optional<StateType>& currentStateType,
                        PipelineStateLibrary& library) {
    const StateType type = renderPipelineStateType();
    if (currentStateType != type) {
        auto state = library.renderPipelineState(type);
        // Leaving before the assignment below keeps currentStateType equal to what the encoder
        // holds.
        if (!state) return;
        encoder.setRenderPipelineState(std::move(state));
        currentStateType = type;
    }
    encoder.pushDebugGroup(typeName());
    setVertexData(encoder);
    setFragmentData(encoder);
    encoder.drawPrimitives(primitiveType(), 0, vertexCount());
    encoder.popDebugGroup();
}

}  // namespace sorven
