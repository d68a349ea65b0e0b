/*
 * Hands the GL program of each dying pipeline state to the GPU thread for deletion.
 */
#include "kit/media/gpu/PipelineState.h"

#include "kit/media/gpu/Device.h"
#include "kit/media/gpu/GL.h"

namespace sorven::gpu {

RenderPipelineState::~RenderPipelineState() {
    // The program id is captured by value, so the task never touches the object being destroyed.
    device_->runOnGPUThread([program = GLuint{program_}] { glDeleteProgram(program); });
}

ComputePipelineState::~ComputePipelineState() {
    device_->runOnGPUThread([program = GLuint{program_}] { glDeleteProgram(program); });
}

}  // namespace sorven::gpu
