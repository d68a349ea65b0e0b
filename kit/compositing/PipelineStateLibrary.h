// Where the compositor's GPU programs become pipeline states: a fixed
// catalogue of 19 render states and the RGBA-to-YCbCr compute state, each
// made on its first request from the shader library's functions and kept.
// The RGBA-to-YCbCr render passes are kept the same way.
// A slot that failed stays failed (no retry); the function cache only grows.
// Compile and link errors are logged once per state at debug level.
//
// `shared()` is made once for the process from the shared GPU device and the
// located shader bundle. After that the library is used on the compositing
// queue ("co.sorven.VideoPipeline"), one frame encoding at a time; it has no
// lock.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/compositing/PipelineDescriptors.h"
#include "kit/compositing/ShaderLibrary.h"
#include "kit/media/gpu/Device.h"
#include "kit/media/gpu/RgbaToYCbCrPasses.h"

namespace sorven {

class PipelineStateLibrary {
public:
    enum class RenderPipelineStateType {
        yCbCrToRGBA,
        cbCrResize,
        texture,
        maskedTexture,
        color,
        clearColor,
        rgbFilter,
        saturationFilter,
        contrastFilter,
        levelsFilter,
        lutFilter,
        monochromeFilter,
        normalBlendFilter,
        softLightBlendFilter,
        screenBlendFilter,
        cinematicBlurMaskPass,
        cinematicBlurFirstBlurPass,
        cinematicBlurSecondBlurPass,
        partyFilter,
    };
    static constexpr std::size_t caseCount = 19;
    static const std::array<RenderPipelineStateType, caseCount>& allCases();
    static std::string_view name(RenderPipelineStateType type);

    using RenderState = std::shared_ptr<const gpu::RenderPipelineState>;
    using ComputeState = std::shared_ptr<const gpu::ComputePipelineState>;

    static PipelineStateLibrary& shared();

    // Without a device or a library every state is absent.
    PipelineStateLibrary(std::shared_ptr<gpu::Device> device, std::shared_ptr<const ShaderLibrary> library);

    const std::shared_ptr<const ShaderLibrary>& library() const { return library_; }

    // The case's slot, made on first request; absent when it failed.
    RenderState renderPipelineState(RenderPipelineStateType type);
    ComputeState rgbaToYCbCr();
    // The compositors' conversion of the composed frame into its output planes.
    std::shared_ptr<const gpu::RgbaToYCbCrPasses> rgbaToYCbCrPasses();

    // Absent when a function is missing (then neither is cached) or the
    // device refuses the program.
    RenderState makeRenderPipelineState(std::string_view vertexFunctionName, std::string_view fragmentFunctionName,
                                        const std::vector<VertexFormat>& vertexFormats,
                                        const std::vector<gpu::TextureFormat>& colorPixelFormats,
                                        const std::vector<BlendMode>& blendModes, std::string_view label);
    ComputeState makeComputePipelineState(std::string_view functionName);

    bool hasCachedFunction(std::string_view name) const { return functions_.contains(std::string(name)); }

private:
    template <class State>
    struct Slot {
        bool made = false;
        State state;
    };

    std::shared_ptr<const ShaderFunction> function(std::string_view name);

    std::shared_ptr<gpu::Device> device_;
    std::shared_ptr<const ShaderLibrary> library_;
    std::map<std::string, std::shared_ptr<const ShaderFunction>, std::less<>> functions_;
    std::array<Slot<RenderState>, caseCount> renderSlots_;
    Slot<ComputeState> rgbaToYCbCr_;
    Slot<std::shared_ptr<const gpu::RgbaToYCbCrPasses>> rgbaToYCbCrPasses_;
};

}  // namespace sorven
