// The end of a compositor frame: the output planes are made visible to the
// CPU ("Synchronize <label>" blit) and, once the GPU is done, read back
// into the output's pixel buffer, so its consumers see the composed frame.
// Encoding on the compositing queue; the read-back on the GPU thread, in the
// command buffer's completion.
#pragma once

#include "kit/compositing/PixelBufferBackedTexture.h"
#include "kit/media/gpu/CommandBuffer.h"

namespace sorven {

void encodeSynchronize(gpu::CommandBuffer& buffer, const PixelBufferBackedYCbCrTexture& output);
// False when a plane could not be read.
bool readBackOutput(const PixelBufferBackedYCbCrTexture& output);

}  // namespace sorven
