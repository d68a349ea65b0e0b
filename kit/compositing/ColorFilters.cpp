/*
 * Feeds the colour filters' settings to their fragment shaders. Each setFragmentData narrows its
 * filter's values to the shader's types and binds them at the same index, fragmentIndexUniforms,
 * so a later call on the same encoder replaces the earlier values.
 */
#include "kit/compositing/ColorFilters.h"

#include <chrono>

#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/ShaderTypes.h"
#include "kit/media/gpu/SharedGpu.h"

namespace sorven {

bool filtersSupported() {
    const auto device = SharedGpu::device();
    // The device is tested first because it may be null, and the last condition calls through it.
    return device && SharedGpu::supportsColorAttachmentFragmentInput() && device->hasFramebufferFetch();
}

// Seconds since 1970 from the system clock, so a clock adjustment shifts the result.
double absoluteTime() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void ContrastFilter::setFragmentData(gpu::RenderCommandEncoder& encoder) {
    gpu::setFragmentValue(encoder, gpu::ContrastFilterUniforms{static_cast<float>(contrast)},
                          gpu::fragmentIndexUniforms);
}

void LevelsFilter::setFragmentData(gpu::RenderCommandEncoder& encoder) {
    gpu::LevelsFilterUniforms uniforms{};
    uniforms.shadows = shadows;
    uniforms.midtones = midtones;
    uniforms.highlights = highlights;
    gpu::setFragmentValue(encoder, uniforms, gpu::fragmentIndexUniforms);
}

void MonochromeFilter::setFragmentData(gpu::RenderCommandEncoder& encoder) {
    gpu::MonochromeFilterUniforms uniforms{};
    uniforms.intensity = static_cast<float>(intensity);
    uniforms.color = color;
    gpu::setFragmentValue(encoder, uniforms, gpu::fragmentIndexUniforms);
}

void PartyFilter::setFragmentData(gpu::RenderCommandEncoder& encoder) {
    // Subtract in double, then narrow: near 1.7 billion seconds a float moves in steps of 128, so
    // narrowing first would freeze the animation. `start` must be on the scale of absoluteTime().
    const float elapsed = static_cast<float>(absoluteTime() - start);
    gpu::setFragmentValue(encoder, elapsed, gpu::fragmentIndexUniforms);
}

void RGBFilter::setFragmentData(gpu::RenderCommandEncoder& encoder) {
    gpu::RGBFilterUniforms uniforms{};
    uniforms.rgb = gpu::Float3{static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue)};
    gpu::setFragmentValue(encoder, uniforms, gpu::fragmentIndexUniforms);
}

void SaturationFilter::setFragmentData(gpu::RenderCommandEncoder& encoder) {
    gpu::setFragmentValue(encoder, gpu::SaturationFilterUniforms{static_cast<float>(saturation)},
                          gpu::fragmentIndexUniforms);
}

}  // namespace sorven
