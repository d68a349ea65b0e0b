// The GPU command buffer: encoders record GL calls as commands; `commit`
// runs them on the device's GPU thread, fences them and hands the buffer to
// the device, which completes it when the fence signals. The GPU layer's own.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/media/gpu/CommandBuffer.h"
#include "kit/media/gpu/GL.h"
#include "kit/platform/ConditionVariable.h"

namespace sorven::gpu {

class Device;
struct GLDeviceState;

// What a command sees while it runs on the GPU thread.
struct ExecutionContext {
    GLDeviceState& gl;
    GLuint inlineBuffer;  // holds every inline byte block of the command buffer
};
using GLCommand = std::function<void(ExecutionContext&)>;

class GLCommandBuffer final : public CommandBuffer, public std::enable_shared_from_this<GLCommandBuffer> {
public:
    explicit GLCommandBuffer(std::shared_ptr<Device> device) : device_(std::move(device)) {}

    void setLabel(std::string label) override;
    std::string label() const override;
    std::unique_ptr<RenderCommandEncoder> makeRenderCommandEncoder(const RenderPassDescriptor& pass) override;
    std::unique_ptr<ComputeCommandEncoder> makeComputeCommandEncoder() override;
    std::unique_ptr<BlitCommandEncoder> makeBlitCommandEncoder() override;
    void addCompletedHandler(CompletedHandler handler) override;
    void commit() override;
    Status status() const override;
    std::string error() const override;
    void waitUntilCompleted() override;

    // For the encoders, while encoding.
    std::size_t appendInlineBytes(const void* bytes, std::size_t length);
    void appendCommands(std::vector<GLCommand> commands);
    void encoderEnded() { encoderOpen_ = false; }
    const std::shared_ptr<Device>& device() const { return device_; }

    // Wakes `waitUntilCompleted`; shared so that the GPU thread can give up
    // its own hold on the buffer (and so on the device) before waking anyone.
    struct CompletionSignal {
        Mutex mutex;
        ConditionVariable condition;
        bool done SORVEN_GUARDED_BY(mutex) = false;
        void notify();
    };

    // On the GPU thread, by the device: the fence signalled. Runs the
    // completed handlers and gives back the signal to raise once the device
    // has let go of the buffer.
    std::shared_ptr<CompletionSignal> complete(std::string error);

private:
    bool canOpenEncoder() const;
    void execute();

    std::shared_ptr<Device> device_;
    // Encoding state, on the encoding thread.
    std::vector<GLCommand> commands_;
    std::vector<unsigned char> inlineBytes_;
    std::vector<CompletedHandler> handlers_;
    bool encoderOpen_ = false;

    const std::shared_ptr<CompletionSignal> signal_ = std::make_shared<CompletionSignal>();
    mutable Mutex mutex_;
    std::string label_ SORVEN_GUARDED_BY(mutex_);
    Status status_ SORVEN_GUARDED_BY(mutex_) = Status::notEnqueued;
    std::string error_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven::gpu
