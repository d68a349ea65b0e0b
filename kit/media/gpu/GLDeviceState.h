// What a device keeps on its GPU thread: the context, the objects every
// command buffer reuses and the command buffers waiting for their fences.
// The GPU layer's own; touched on the GPU thread only.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "kit/media/gpu/EglContext.h"
#include "kit/media/gpu/GL.h"

namespace sorven::gpu {

class GLCommandBuffer;

struct GLDeviceState {
    std::unique_ptr<EglContext> context;
    GLuint emptyVertexArray = 0;  // core profile draws need one bound, even without attributes
    GLuint framebuffer = 0;       // reattached for every render pass
    GLint storageBufferAlignment = 16;
    bool hasDebugOutput = false;
    // GL errors reported by the driver while a command buffer runs.
    std::vector<std::string> errors;
    // Buffers for the inline bytes of command buffers, reused once completed.
    std::vector<GLuint> freeInlineBuffers;

    struct InFlight {
        std::shared_ptr<GLCommandBuffer> buffer;
        GLsync fence;
    };
    std::deque<InFlight> inFlight;
    bool pollScheduled = false;

    // Makes the objects above; false when the context is unusable.
    bool setUp();
    // Deletes them, and the context last.
    ~GLDeviceState();

    // Text of GL's pending errors (empty when none), clearing them.
    std::string takeErrors();
};

// Puts the GLSL version, the source's #extension lines and the shader-shared
// records in front of a shader body.
std::string completeShaderSource(const std::string& body);

}  // namespace sorven::gpu
