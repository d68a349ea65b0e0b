// The builders of render pipeline descriptions: vertex layouts from a list
// of vertex formats (the CPU/shader contract of a vertex record), blend modes
// to attachment blending, and the description that the state library hands
// to the GPU layer. The GPU layer's vertex functions read their records from
// buffers by vertex index, so the vertex layout is the documented contract
// the records (ShaderTypes.h) must match rather than GL state. Pure values.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "kit/compositing/ShaderLibrary.h"
#include "kit/media/gpu/PipelineState.h"

namespace sorven {

enum class VertexFormat { float1, float2, float3, float4, half2 };

// Byte size of a format; anything else stops with "Unimplemented vertex format".
std::size_t stride(VertexFormat format);
std::size_t alignment(VertexFormat format);

struct VertexAttribute {
    VertexFormat format;
    std::size_t offset;
    std::size_t bufferIndex;
};

struct VertexDescriptor {
    std::vector<VertexAttribute> attributes;
    std::size_t stride = 0;  // of buffer layout 0; the final offset, not rounded up

    // Each attribute at the next multiple of its alignment after the last.
    static VertexDescriptor make(const std::vector<VertexFormat>& attributeFormats);
};

enum class BlendMode { none, alpha, premultipliedAlpha };

struct RenderPipelineDescription {
    VertexDescriptor vertexDescriptor;
    int sampleCount = 1;
    gpu::RenderPipelineDescriptor gpu;

    static RenderPipelineDescription make(VertexDescriptor vertexDescriptor, int sampleCount,
                                          const std::vector<gpu::TextureFormat>& colorPixelFormats,
                                          const ShaderFunction& vertexFunction, const ShaderFunction& fragmentFunction,
                                          const std::vector<BlendMode>& blendModes);
};

}  // namespace sorven
