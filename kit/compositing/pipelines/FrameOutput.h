// The end of a compositor frame: the composed RGBA frame is converted into
// the output's '420f' planes on the GPU, the output planes are made visible to the
// CPU ("Synchronize <label>" blit) and, once the GPU is done, read back
// into the output's pixel buffer, so its consumers see the composed frame.
// Encoding on the compositing queue; the read-back on the GPU thread, in the
// command buffer's completion.
#pragma once

#include <optional>

#include "kit/compositing/PixelBufferBackedTexture.h"
#include "kit/media/SampleBuffer.h"
#include "kit/media/gpu/CommandBuffer.h"
#include "kit/platform/SourceLocation.h"

namespace sorven {

class PipelineStateLibrary;

// The luma and CbCr planes of `output` from the composed `frame`, by the
// library's render passes (the compute kernel where they do not build).
void encodeOutputPlanes(gpu::CommandBuffer& buffer, PipelineStateLibrary& library,
                        const std::shared_ptr<gpu::Texture>& frame, const PixelBufferBackedYCbCrTexture& output);
void encodeSynchronize(gpu::CommandBuffer& buffer, const PixelBufferBackedYCbCrTexture& output);
// Once the GPU is done with `buffer`: the output read back and wrapped as a
// sample buffer stamped with `timing`; none, logged once, when the GPU frame
// failed, a plane could not be read or the picture could not be wrapped.
// The log lines name the compositor that called.
std::optional<SampleBuffer> readBackFrame(gpu::CommandBuffer& buffer, const PixelBufferBackedYCbCrTexture& output,
                                          std::optional<SampleTimingInfo> timing,
                                          const SourceLocation& where = SourceLocation::current());

}  // namespace sorven
