/*
 * Turns a composed RGBA texture into a sample buffer the CPU can read. The caller encodes the
 * plane conversion and then the synchronizing blit into one command buffer, commits it, and calls
 * the read-back once that buffer has ended. The output's pixel buffer carries the result through:
 * its planes are filled from the two textures and it is then wrapped with the frame's timing.
 */
#include "kit/compositing/pipelines/FrameOutput.h"

#include "kit/compositing/PipelineStateLibrary.h"
#include "kit/core/Log.h"
#include "kit/media/gpu/EncoderHelpers.h"
#include "kit/media/gpu/PixelBufferTextureCache.h"

namespace sorven {
namespace {

// False when a plane could not be read.
bool readBackOutput(const PixelBufferBackedYCbCrTexture& output) {
    // The `&&` chain stops at the first failure, so without a cache, or with unreadable luma, the
    // chroma is not tried.
    auto* cache = PixelBufferBackedTexture::defaultCache();
    return cache && cache->read(*output.yTexture, output.pixelBuffer, 0) &&
           cache->read(*output.cbCrTexture, output.pixelBuffer, 1);
}

}  // namespace

void encodeOutputPlanes(gpu::CommandBuffer& buffer, PipelineStateLibrary& library,
                        const std::shared_ptr<gpu::Texture>& frame, const PixelBufferBackedYCbCrTexture& output) {
    if (const auto passes = library.rgbaToYCbCrPasses()) {
        passes->encode(buffer, frame, output.yTexture, output.cbCrTexture);
        return;
    }
    gpu::encodeRGBAToYCbCr(buffer, library.rgbaToYCbCr(), frame, output.yTexture, output.cbCrTexture);
}

void encodeSynchronize(gpu::CommandBuffer& buffer, const PixelBufferBackedYCbCrTexture& output) {
    gpu::encodeBlit(buffer, [&](gpu::BlitCommandEncoder& blit) {
        blit.setLabel("Synchronize " + output.label);
        blit.synchronize(output.yTexture);
        blit.synchronize(output.cbCrTexture);
    });
}

std::optional<SampleBuffer> readBackFrame(gpu::CommandBuffer& buffer, const PixelBufferBackedYCbCrTexture& output,
                                          std::optional<SampleTimingInfo> timing, const SourceLocation& where) {
    // The status is tested first because a failed command buffer may have left the planes
    // unwritten, and reading them would pass off old pixels as a frame.
    if (buffer.status() != gpu::CommandBuffer::Status::completed) {
        Log::error("GPU frame failed: " + buffer.error(), true, where);
        return std::nullopt;
    }
    if (!readBackOutput(output)) {
        Log::error("Failed to read back the output planes", true, where);
        return std::nullopt;
    }
    auto made = SampleBuffer::make(output.pixelBuffer, timing);
    if (!made) {
        Log::error("Error converting output pixel buffer to sample buffer: " + made.error().message(), true, where);
        return std::nullopt;
    }
    return std::move(*made);
}

}  // namespace sorven
