#include "kit/compositing/pipelines/FrameOutput.h"

#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/PixelBufferTextureCache.h"

namespace sorven {

void encodeSynchronize(gpu::CommandBuffer& buffer, const PixelBufferBackedYCbCrTexture& output) {
    gpu::encodeBlit(buffer, [&](gpu::BlitCommandEncoder& blit) {
        blit.setLabel("Synchronize " + output.label);
        blit.synchronize(output.yTexture);
        blit.synchronize(output.cbCrTexture);
    });
}

bool readBackOutput(const PixelBufferBackedYCbCrTexture& output) {
    auto* cache = PixelBufferBackedTexture::defaultCache();
    return cache && cache->read(*output.yTexture, output.pixelBuffer, 0) &&
           cache->read(*output.cbCrTexture, output.pixelBuffer, 1);
}

}  // namespace sorven
