/*
 * Binds a filter's picture at fragment texture index 0, making the texture on the first request
 * for it. The lookup filter also sends its intensity, read anew at each draw.
 */
#include "kit/compositing/ImageFilters.h"

#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/ShaderTypes.h"
#include "kit/media/gpu/SharedGpu.h"

namespace sorven {

const gpu::TextureLoader* defaultTextureLoader() { return SharedGpu::textureLoader(); }

const std::shared_ptr<gpu::Texture>& LazyImageTexture::texture() {
    if (!texture_) {
        std::shared_ptr<gpu::Texture> made;
        if (loader_ && image_) made = loader_->newTexture(*image_, label_);
        if (made) made->setLabel(label_);
        // Assigning a null pointer still engages the optional, so has_value() means that loading
        // was attempted, not that it succeeded.
        texture_ = std::move(made);
    }
    return *texture_;
}

void LUTFilter::setFragmentData(gpu::RenderCommandEncoder& encoder) {
    encoder.setFragmentTexture(lutTexture(), 0);
    gpu::setFragmentValue(encoder, gpu::LUTFilterUniforms{static_cast<float>(intensity)}, gpu::fragmentIndexUniforms);
}

void BlendFilter::setFragmentData(gpu::RenderCommandEncoder& encoder) { encoder.setFragmentTexture(texture(), 0); }

}  // namespace sorven
