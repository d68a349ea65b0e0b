/*
 * Creates a new GL-backed command buffer per call, handing it the queue's device.
 */
#include "kit/media/gpu/CommandQueue.h"

#include "kit/media/gpu/GLCommandBuffer.h"

namespace sorven::gpu {

std::shared_ptr<CommandBuffer> CommandQueue::makeCommandBuffer() { return std::make_shared<GLCommandBuffer>(device_); }

}  // namespace sorven::gpu
