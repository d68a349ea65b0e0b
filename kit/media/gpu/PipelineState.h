// Compiled GPU programs: a render pipeline state (vertex and fragment
// functions, colour attachment formats and blending) and a compute pipeline
// state (one kernel). Sources are GLSL 4.50 bodies without a #version line;
// the device puts the version, their #extension lines and the shader-shared
// records (ShaderTypes.h) in front. Immutable once made; held on any thread,
// deleted on the GPU thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kit/media/gpu/TextureFormat.h"

namespace sorven::gpu {

class Device;

enum class BlendFactor { zero, one, sourceAlpha, oneMinusSourceAlpha, destinationAlpha, oneMinusDestinationAlpha };
enum class BlendOperation { add, subtract, reverseSubtract, min, max };

struct ColorAttachmentDescriptor {
    TextureFormat format = TextureFormat::bgra8Unorm;
    bool blendingEnabled = false;
    BlendOperation rgbBlendOperation = BlendOperation::add;
    BlendOperation alphaBlendOperation = BlendOperation::add;
    BlendFactor sourceRGBBlendFactor = BlendFactor::one;
    BlendFactor sourceAlphaBlendFactor = BlendFactor::one;
    BlendFactor destinationRGBBlendFactor = BlendFactor::zero;
    BlendFactor destinationAlphaBlendFactor = BlendFactor::zero;
};

struct RenderPipelineDescriptor {
    std::string label;
    std::string vertexSource;
    std::string fragmentSource;
    std::vector<ColorAttachmentDescriptor> colorAttachments;
};

struct ComputePipelineDescriptor {
    std::string label;
    std::string source;  // declares its threadgroup size with layout(local_size_x = ..) in;
};

// Threads or threadgroups along three axes.
struct GridSize {
    std::size_t width = 1;
    std::size_t height = 1;
    std::size_t depth = 1;
    friend constexpr bool operator==(const GridSize&, const GridSize&) = default;
};

class RenderPipelineState {
public:
    ~RenderPipelineState();
    RenderPipelineState(const RenderPipelineState&) = delete;
    RenderPipelineState& operator=(const RenderPipelineState&) = delete;

    const std::string& label() const { return label_; }
    const std::vector<ColorAttachmentDescriptor>& colorAttachments() const { return colorAttachments_; }
    unsigned glProgram() const { return program_; }

private:
    friend class Device;
    RenderPipelineState(std::shared_ptr<Device> device, const RenderPipelineDescriptor& descriptor, unsigned program)
        : device_(std::move(device)),
          program_(program),
          label_(descriptor.label),
          colorAttachments_(descriptor.colorAttachments) {}

    std::shared_ptr<Device> device_;
    const unsigned program_;
    const std::string label_;
    const std::vector<ColorAttachmentDescriptor> colorAttachments_;
};

class ComputePipelineState {
public:
    ~ComputePipelineState();
    ComputePipelineState(const ComputePipelineState&) = delete;
    ComputePipelineState& operator=(const ComputePipelineState&) = delete;

    const std::string& label() const { return label_; }
    // The kernel's own threadgroup size, fixed by its source.
    GridSize threadsPerThreadgroup() const { return threadsPerThreadgroup_; }
    unsigned glProgram() const { return program_; }

private:
    friend class Device;
    ComputePipelineState(std::shared_ptr<Device> device, std::string label, unsigned program, GridSize size)
        : device_(std::move(device)), program_(program), label_(std::move(label)), threadsPerThreadgroup_(size) {}

    std::shared_ptr<Device> device_;
    const unsigned program_;
    const std::string label_;
    const GridSize threadsPerThreadgroup_;
};

}  // namespace sorven::gpu
