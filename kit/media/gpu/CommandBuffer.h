// A unit of GPU work: encoders record into it, `commit` sends it to the
// device's GPU thread, which runs it in commit order, and once the GPU has
// finished it (a fence) its completed handlers run, each exactly once, on the
// GPU thread. An interface, so a recording double can stand in for it.
//
// Encoding and commit happen on one thread at a time (the encoding thread);
// `status`, `error` and `waitUntilCompleted` may be used from any thread but
// the GPU thread, which must never wait for itself.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/media/gpu/CommandEncoder.h"
#include "kit/media/gpu/RenderPassDescriptor.h"

namespace sorven::gpu {

class CommandBuffer {
public:
    enum class Status { notEnqueued, committed, completed, error };
    using CompletedHandler = std::function<void(CommandBuffer&)>;

    virtual ~CommandBuffer() = default;

    virtual void setLabel(std::string label) = 0;
    virtual std::string label() const = 0;

    // Nothing when the encoder cannot be opened: the buffer was committed,
    // another encoder is still open, or (render) the pass has no attachment,
    // an attachment without texture or attachments of different sizes.
    virtual std::unique_ptr<RenderCommandEncoder> makeRenderCommandEncoder(const RenderPassDescriptor& pass) = 0;
    virtual std::unique_ptr<ComputeCommandEncoder> makeComputeCommandEncoder() = 0;
    virtual std::unique_ptr<BlitCommandEncoder> makeBlitCommandEncoder() = 0;

    // Before `commit`.
    virtual void addCompletedHandler(CompletedHandler handler) = 0;
    virtual void commit() = 0;

    virtual Status status() const = 0;
    // What went wrong when the status is `error`.
    virtual std::string error() const = 0;
    virtual void waitUntilCompleted() = 0;
};

}  // namespace sorven::gpu
