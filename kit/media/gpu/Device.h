// One GPU with its GL context and the one thread that may call GL for it,
// "co.sorven.GPU": a ThreadQueue that creates the context, runs every
// committed command buffer, polls their fences and calls their completed
// handlers. Objects made here (textures, buffers, pipeline states, command
// queues) keep the device alive; the device ends when the last goes.
//
// Thread-safe: every public member may be called from any thread. Members
// that make GL objects wait for the GPU thread (run inline when called on it).
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kit/media/gpu/Buffer.h"
#include "kit/media/gpu/CommandQueue.h"
#include "kit/media/gpu/DeviceSource.h"
#include "kit/media/gpu/EglContext.h"
#include "kit/media/gpu/PipelineState.h"
#include "kit/media/gpu/Texture.h"
#include "kit/platform/ThreadQueue.h"

namespace sorven::gpu {

class GLCommandBuffer;
struct GLDeviceState;

class Device : public std::enable_shared_from_this<Device> {
public:
    // The label of every device's GPU thread.
    static constexpr std::string_view queueLabel = "co.sorven.GPU";

    // Opens the GPU the device choice picks among what `source` offers.
    // Nothing when there is no default GPU; `why` then says what failed.
    static std::shared_ptr<Device> create(DeviceSource& source, std::string* why = nullptr);
    static std::shared_ptr<Device> createSystemDefault(std::string* why = nullptr);

    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The chosen device's name (its GL_RENDERER, or the name its source gave).
    const std::string& name() const { return name_; }
    const GLInfo& info() const { return info_; }
    bool hasFramebufferFetch() const { return info_.hasExtension("GL_EXT_shader_framebuffer_fetch"); }
    // The GPU owner thread.
    ThreadQueue& queue() const { return *queue_; }
    // Where a bound range of a storage buffer may start (a power of two).
    std::size_t storageBufferAlignment() const { return storageBufferAlignment_; }

    std::shared_ptr<CommandQueue> makeCommandQueue(std::string label = {});
    // Nothing for a size outside 1..Texture::maxDimension.
    std::shared_ptr<Texture> makeTexture(const TextureDescriptor& descriptor);
    // A texture over a GL texture name of this device's context that someone
    // else made and deletes (a picture's GL backing); the handle does not
    // delete it. Nothing for a zero name or a size out of range.
    std::shared_ptr<Texture> wrapTexture(unsigned name, const TextureDescriptor& descriptor);
    // Nothing for a zero length.
    std::shared_ptr<Buffer> makeBuffer(std::size_t length, std::string label = {});
    // Nothing when a source does not compile or link; `error` gets the log.
    std::shared_ptr<RenderPipelineState> makeRenderPipelineState(const RenderPipelineDescriptor& descriptor,
                                                                 std::string* error = nullptr);
    std::shared_ptr<ComputePipelineState> makeComputePipelineState(const ComputePipelineDescriptor& descriptor,
                                                                   std::string* error = nullptr);

    // The layer's own plumbing, on the GPU thread.
    GLDeviceState& glState() const;
    // Runs `glWork` on the GPU thread: at once when called there, else
    // queued. For releasing GL objects from handles dropped anywhere.
    void runOnGPUThread(std::function<void()> glWork);
    // Takes over a command buffer whose commands were just sent to GL and
    // completes it once its fence signals.
    void trackCompletion(std::shared_ptr<GLCommandBuffer> buffer, void* fence);

private:
    Device(std::unique_ptr<ThreadQueue> queue, std::string name);
    void pollFences();

    std::unique_ptr<ThreadQueue> queue_;
    const std::string name_;
    GLInfo info_;
    std::size_t storageBufferAlignment_ = 256;
    std::unique_ptr<GLDeviceState> gl_;  // on the GPU thread only
};

}  // namespace sorven::gpu
