// The encoders through which work is put into a command buffer: render
// (draws into a pass's attachments), compute (kernel dispatches) and blit
// (copies). They are interfaces so that tests can put a recording encoder in
// place of the GPU one and check states, payloads and debug groups without
// rendering.
//
// An encoder is used on one thread at a time (the thread encoding the frame)
// and ends with `endEncoding()`; nothing reaches the GPU before the command
// buffer is committed. Objects handed to an encoder are kept alive until the
// command buffer completes. Inline bytes are copied at the call.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "kit/media/gpu/Buffer.h"
#include "kit/media/gpu/PipelineState.h"
#include "kit/media/gpu/Texture.h"

namespace sorven::gpu {

class CommandEncoder {
public:
    virtual ~CommandEncoder() = default;

    // Shown as the encoder's debug group in GPU debuggers.
    virtual void setLabel(std::string label) = 0;
    virtual const std::string& label() const = 0;
    virtual void pushDebugGroup(std::string_view name) = 0;
    virtual void popDebugGroup() = 0;
    // Closes the encoder; groups left open are closed with it.
    virtual void endEncoding() = 0;
};

enum class PrimitiveType { point, line, lineStrip, triangle, triangleStrip };

class RenderCommandEncoder : public CommandEncoder {
public:
    virtual void setRenderPipelineState(std::shared_ptr<const RenderPipelineState> state) = 0;
    // Copies `length` bytes to the stage's buffer `index` (a storage block
    // at the stage's binding base + index, ShaderTypes.h).
    virtual void setVertexBytes(const void* bytes, std::size_t length, std::size_t index) = 0;
    virtual void setFragmentBytes(const void* bytes, std::size_t length, std::size_t index) = 0;
    virtual void setVertexBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t index) = 0;
    virtual void setFragmentBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t index) = 0;
    // A null texture unbinds the index.
    virtual void setVertexTexture(std::shared_ptr<Texture> texture, std::size_t index) = 0;
    virtual void setFragmentTexture(std::shared_ptr<Texture> texture, std::size_t index) = 0;
    // Vertex functions read their vertices from buffers by vertex index;
    // there are no vertex attributes.
    virtual void drawPrimitives(PrimitiveType type, std::size_t vertexStart, std::size_t vertexCount) = 0;
};

class ComputeCommandEncoder : public CommandEncoder {
public:
    virtual void setComputePipelineState(std::shared_ptr<const ComputePipelineState> state) = 0;
    virtual void setBytes(const void* bytes, std::size_t length, std::size_t index) = 0;
    virtual void setBuffer(std::shared_ptr<Buffer> buffer, std::size_t offset, std::size_t index) = 0;
    // Bound both for sampling (texture unit `index`) and for image load and
    // store (image unit `index`).
    virtual void setTexture(std::shared_ptr<Texture> texture, std::size_t index) = 0;
    // `threadsPerThreadgroup` must equal the state's own threadgroup size.
    virtual void dispatchThreadgroups(GridSize threadgroups, GridSize threadsPerThreadgroup) = 0;
};

class BlitCommandEncoder : public CommandEncoder {
public:
    // Copies `region` of `source` to `destination` at (x, y); both of one
    // texel size.
    virtual void copyTexture(std::shared_ptr<Texture> source, TextureRegion region,
                             std::shared_ptr<Texture> destination, int x, int y) = 0;
    // Makes the GPU's writes to `texture` visible to CPU reads.
    virtual void synchronize(std::shared_ptr<Texture> texture) = 0;
};

}  // namespace sorven::gpu
