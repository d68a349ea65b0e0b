/*
 * Turns vertex formats, colour formats and blend modes into the description from which a device
 * builds a pipeline. Sizes and alignments place the attributes of a vertex record first; the
 * finished layout is then passed to the pipeline builder, which adds the attachments, their
 * blending and the two shader sources. Nothing here touches the GPU.
 */
#include "kit/compositing/PipelineDescriptors.h"

#include "kit/platform/Check.h"

namespace sorven {

std::size_t stride(VertexFormat format) {
    switch (format) {
        case VertexFormat::float1: return 4;
        case VertexFormat::float2: return 8;
        // A float3 takes as much room as a float4, so a field after it starts 16 bytes on, not 12.
        case VertexFormat::float3:
        case VertexFormat::float4: return 16;
        default: break;
    }
    // half2 has no case of its own and ends here.
    checkFailed("Unimplemented vertex format", SORVEN_HERE);
}

std::size_t alignment(VertexFormat format) {
    switch (format) {
        case VertexFormat::float1: return 4;
        case VertexFormat::float2: return 8;
        case VertexFormat::float3:
        case VertexFormat::float4: return 16;
        default: break;
    }
    checkFailed("Unimplemented vertex format", SORVEN_HERE);
}

// For float2 then float4 the offsets are 0 and 16 and the stride is 32; for two float2 they are 0
// and 8 with stride 16.
VertexDescriptor VertexDescriptor::make(const std::vector<VertexFormat>& attributeFormats) {
    VertexDescriptor descriptor;
    std::size_t offset = 0;
    for (VertexFormat format : attributeFormats) {
        const std::size_t align = alignment(format);
        // Rounds up to a multiple of the alignment: offset 8 with alignment 16 gives (8 + 15) / 16
        // * 16 = 16.
        offset = (offset + align - 1) / align * align;
        descriptor.attributes.push_back({format, offset, 0});
        // The namespace is needed, since plain stride would name the data member inside this
        // struct.
        offset += sorven::stride(format);
    }
    descriptor.stride = offset;
    return descriptor;
}

RenderPipelineDescription RenderPipelineDescription::make(VertexDescriptor vertexDescriptor, int sampleCount,
                                                          const std::vector<gpu::TextureFormat>& colorPixelFormats,
                                                          const ShaderFunction& vertexFunction,
                                                          const ShaderFunction& fragmentFunction,
                                                          const std::vector<BlendMode>& blendModes) {
    RenderPipelineDescription description;
    description.vertexDescriptor = std::move(vertexDescriptor);
    description.sampleCount = sampleCount;
    auto& attachments = description.gpu.colorAttachments;
    attachments.resize(colorPixelFormats.size());
    for (std::size_t i = 0; i < colorPixelFormats.size(); ++i) attachments[i].format = colorPixelFormats[i];
    // The lists are matched by index: surplus modes are ignored, and attachments without a mode
    // keep their default blending settings.
    for (std::size_t i = 0; i < blendModes.size() && i < attachments.size(); ++i) {
        if (blendModes[i] == BlendMode::none) continue;
        auto& attachment = attachments[i];
        attachment.blendingEnabled = true;
        attachment.rgbBlendOperation = gpu::BlendOperation::add;
        attachment.alphaBlendOperation = gpu::BlendOperation::add;
        // Premultiplied colour already contains its alpha and is weighted by one. A stored 0.5 at
        // alpha 0.5 over white gives 0.5 + 0.5 = 1.0; weighting it by alpha again would darken
        // that to 0.75.
        const auto source = blendModes[i] == BlendMode::alpha ? gpu::BlendFactor::sourceAlpha : gpu::BlendFactor::one;
        attachment.sourceRGBBlendFactor = source;
        attachment.sourceAlphaBlendFactor = source;
        attachment.destinationRGBBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
        attachment.destinationAlphaBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
    }
    description.gpu.vertexSource = vertexFunction.source;
    description.gpu.fragmentSource = fragmentFunction.source;
    return description;
}

}  // namespace sorven
