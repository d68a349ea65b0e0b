/*
 * Records GL commands on the encoding thread and replays them later on the GPU thread. Encoders
 * append closures and inline bytes; commit posts execute, which uploads the bytes, runs the
 * closures and sets a fence. complete then settles the status, runs the handlers and drops what
 * was recorded. Label, status and error are guarded by mutex_, while the commands, bytes and
 * handlers rely on recording having ended before commit.
 */
#include "kit/media/gpu/GLCommandBuffer.h"

#include "kit/core/Log.h"
#include "kit/media/gpu/Device.h"
#include "kit/media/gpu/GLCommandEncoders.h"
#include "kit/media/gpu/GLDeviceState.h"
#include "kit/platform/Check.h"
#include "kit/platform/Mutex.h"

namespace sorven::gpu {

void GLCommandBuffer::setLabel(std::string label) {
    MutexLock lock(mutex_);
    label_ = std::move(label);
}

std::string GLCommandBuffer::label() const {
    MutexLock lock(mutex_);
    return label_;
}

bool GLCommandBuffer::canOpenEncoder() const {
    SORVEN_DCHECK(!encoderOpen_);
    return !encoderOpen_ && status() == Status::notEnqueued;
}

std::unique_ptr<RenderCommandEncoder> GLCommandBuffer::makeRenderCommandEncoder(const RenderPassDescriptor& pass) {
    if (!canOpenEncoder() || pass.colorAttachments.empty()) return nullptr;
    const auto& first = pass.colorAttachments.front().texture;
    for (const auto& attachment : pass.colorAttachments) {
        // On the first round attachment.texture is first itself, so the null test also protects
        // first->size().
        if (!attachment.texture || attachment.texture->size() != first->size() ||
            attachment.texture->device() != device_)
            return nullptr;
    }
    // Set only after the checks, so a refused pass leaves the buffer free to open another encoder.
    encoderOpen_ = true;
    return std::make_unique<GLRenderCommandEncoder>(shared_from_this(), pass);
}

std::unique_ptr<ComputeCommandEncoder> GLCommandBuffer::makeComputeCommandEncoder() {
    if (!canOpenEncoder()) return nullptr;
    encoderOpen_ = true;
    return std::make_unique<GLComputeCommandEncoder>(shared_from_this());
}

std::unique_ptr<BlitCommandEncoder> GLCommandBuffer::makeBlitCommandEncoder() {
    if (!canOpenEncoder()) return nullptr;
    encoderOpen_ = true;
    return std::make_unique<GLBlitCommandEncoder>(shared_from_this());
}

std::size_t GLCommandBuffer::appendInlineBytes(const void* bytes, std::size_t length) {
    // Each block starts where GL may bind a storage range.
    const std::size_t alignment = device_->storageBufferAlignment();
    // Rounds up to the next multiple: with an alignment of 256, a size of 300 gives 512, while 0
    // and 256 stay as they are.
    const std::size_t offset = (inlineBytes_.size() + alignment - 1) / alignment * alignment;
    // Growing may move the bytes, which is why callers get an offset and not a pointer.
    inlineBytes_.resize(offset + length);
    if (length) std::memcpy(inlineBytes_.data() + offset, bytes, length);
    return offset;
}

void GLCommandBuffer::appendCommands(std::vector<GLCommand> commands) {
    commands_.insert(commands_.end(), std::make_move_iterator(commands.begin()),
                     std::make_move_iterator(commands.end()));
}

void GLCommandBuffer::addCompletedHandler(CompletedHandler handler) {
    SORVEN_DCHECK(status() == Status::notEnqueued);
    if (handler) handlers_.push_back(std::move(handler));
}

void GLCommandBuffer::commit() {
    {
        MutexLock lock(mutex_);
        SORVEN_DCHECK(status_ == Status::notEnqueued);
        // Tested and set under one lock, so of two commits only one posts the work.
        if (status_ != Status::notEnqueued) return;
        status_ = Status::committed;
    }
    // An encoder still open would lose its commands: a caller error.
    SORVEN_DCHECK(!encoderOpen_);
    // The captured pointer keeps the buffer alive until execute has run, even if the caller drops
    // its own.
    device_->queue().post([self = shared_from_this()] { self->execute(); });
}

void GLCommandBuffer::execute() {
    auto& gl = device_->glState();
    GLuint inlineBuffer = 0;
    if (!inlineBytes_.empty()) {
        if (!gl.freeInlineBuffers.empty()) {
            inlineBuffer = gl.freeInlineBuffers.back();
            gl.freeInlineBuffers.pop_back();
        } else {
            glCreateBuffers(1, &inlineBuffer);
        }
        // The bytes go up in one piece, so the offsets from appendInlineBytes hold unchanged in
        // the GL buffer.
        glNamedBufferData(inlineBuffer, static_cast<GLsizeiptr>(inlineBytes_.size()), inlineBytes_.data(),
                          GL_STREAM_DRAW);
    }
    // One copy decides both the push and the pop, so a label changed meanwhile cannot unbalance
    // them.
    const std::string name = label();
    if (!name.empty()) glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, static_cast<GLsizei>(name.size()), name.data());
    ExecutionContext context{gl, inlineBuffer};
    for (auto& command : commands_) command(context);
    if (!name.empty()) glPopDebugGroup();
    std::string errors = gl.takeErrors();
    if (inlineBuffer) {
        // Reused by a later command buffer; GL keeps the old contents for
        // the commands already queued.
        gl.freeInlineBuffers.push_back(inlineBuffer);
    }
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Without a flush the fence might stay in the driver's queue, and polling it would never see
    // it signal.
    glFlush();
    if (!fence) errors += errors.empty() ? "no fence" : "; no fence";
    {
        MutexLock lock(mutex_);
        error_ = std::move(errors);
    }
    if (!fence) {
        // Stands in for the missing fence by waiting until GL has finished, so completing at once
        // is correct.
        glFinish();
        // The caller of execute holds the buffer, and through it the device.
        complete({})->notify();
        return;
    }
    device_->trackCompletion(shared_from_this(), fence);
}

std::shared_ptr<GLCommandBuffer::CompletionSignal> GLCommandBuffer::complete(std::string error) {
    std::string failure;
    {
        MutexLock lock(mutex_);
        // Adds to what execute stored: "a" followed by "b" reads "a; b". Any text at all makes the
        // status an error.
        if (!error.empty()) error_ += error_.empty() ? error : "; " + error;
        status_ = error_.empty() ? Status::completed : Status::error;
        failure = error_;
    }
    if (!failure.empty()) Log::error("GPU command buffer failed: " + failure, true);
    // Handlers run without mutex_ held and after the status is final, so they can call status()
    // and error(), which take that lock.
    auto handlers = std::move(handlers_);
    for (auto& handler : handlers) handler(*this);
    // What the commands held (textures, states) is let go now, on the GPU
    // thread, before anyone waiting hears of the completion.
    commands_.clear();
    inlineBytes_.clear();
    inlineBytes_.shrink_to_fit();
    // Returned without being notified, so the caller chooses when waiters wake and can do so
    // without the buffer itself.
    return signal_;
}

void GLCommandBuffer::CompletionSignal::notify() {
    {
        MutexLock lock(mutex);
        // Set under the mutex so that a waiter between its test and its wait cannot miss the
        // wake-up.
        done = true;
    }
    condition.notifyAll();
}

CommandBuffer::Status GLCommandBuffer::status() const {
    MutexLock lock(mutex_);
    return status_;
}

std::string GLCommandBuffer::error() const {
    MutexLock lock(mutex_);
    return error_;
}

void GLCommandBuffer::waitUntilCompleted() {
    // The GPU thread is the one that completes buffers, so waiting on it would never end.
    SORVEN_CHECK(!device_->queue().isCurrent());
    // A buffer that was not committed has nothing to signal it, so this returns at once.
    if (status() == Status::notEnqueued) return;
    // done stays true, so a wait begun after completion returns immediately; the loop tests it
    // again because a wait may end without a notification.
    MutexLock lock(signal_->mutex);
    while (!signal_->done) signal_->condition.wait(signal_->mutex);
}

}  // namespace sorven::gpu
