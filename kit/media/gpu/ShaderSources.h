// Shader text built into the GPU layer (from kit/media/gpu/shaders and the
// shader-shared records).
#pragma once

#include <string_view>

namespace sorven::gpu::embedded {

extern const std::string_view ShaderTypes_h;
extern const std::string_view RgbaToYCbCr_comp_glsl;

}  // namespace sorven::gpu::embedded
