#include "kit/media/gpu/RgbaToYCbCrKernel.h"

#include <cstdio>

#include "kit/media/gpu/ShaderSources.h"

namespace sorven::gpu {

namespace {

// BT.709, full range: Y = Kr·R + Kg·G + Kb·B; Cb = (B - Y) / (2 - 2·Kb);
// Cr = (R - Y) / (2 - 2·Kr); chroma offset by 128 code values.
constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
constexpr double cbScale = 1 / (2 - 2 * kb), crScale = 1 / (2 - 2 * kr);

void constant(std::string& text, const char* name, double value) {
    char line[96];
    std::snprintf(line, sizeof line, "const float %s = %.9f;\n", name, value);
    text += line;
}

}  // namespace

std::string rgbaToYCbCrKernelSource() {
    std::string source;
    constant(source, "yR", kr);
    constant(source, "yG", kg);
    constant(source, "yB", kb);
    constant(source, "cbR", -kr * cbScale);
    constant(source, "cbG", -kg * cbScale);
    constant(source, "cbB", (1 - kb) * cbScale);
    constant(source, "crR", (1 - kr) * crScale);
    constant(source, "crG", -kg * crScale);
    constant(source, "crB", -kb * crScale);
    source += embedded::RgbaToYCbCr_comp_glsl;
    return source;
}

std::shared_ptr<ComputePipelineState> makeRgbaToYCbCrPipelineState(Device& device, std::string* error) {
    return device.makeComputePipelineState({"rgbaToYCbCrKernel", rgbaToYCbCrKernelSource()}, error);
}

}  // namespace sorven::gpu
