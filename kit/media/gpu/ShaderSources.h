// Shader text built into the GPU layer (from kit/media/gpu/shaders and the
// shader-shared records).
#pragma once

#include <string_view>

namespace sorven::gpu::embedded {

extern const std::string_view ShaderTypes_h;
extern const std::string_view RgbaToYCbCr_comp_glsl;
extern const std::string_view FullTarget_vert_glsl;
extern const std::string_view RgbaToLuma_frag_glsl;
extern const std::string_view RgbaToChroma_frag_glsl;

}  // namespace sorven::gpu::embedded
