/*
 * Joins the matrix constants and the kernel body into one source and has the device build it.
 */
#include "kit/media/gpu/RgbaToYCbCrKernel.h"

#include "kit/media/YCbCrMatrix.h"
#include "kit/media/gpu/ShaderSources.h"

namespace sorven::gpu {

// GLSL needs names declared before use, so the constants go first.
std::string rgbaToYCbCrKernelSource() { return glslYCbCrConstants() + std::string(embedded::RgbaToYCbCr_comp_glsl); }

std::shared_ptr<ComputePipelineState> makeRgbaToYCbCrPipelineState(Device& device, std::string* error) {
    return device.makeComputePipelineState({"rgbaToYCbCrKernel", rgbaToYCbCrKernelSource()}, error);
}

}  // namespace sorven::gpu
