/*
 * Runs a buffer's GL calls on its device's GPU thread: writes and reads block the caller for their
 * result, deletion does not.
 */
#include "kit/media/gpu/Buffer.h"

#include "kit/media/gpu/Device.h"
#include "kit/media/gpu/GLDeviceState.h"

namespace sorven::gpu {

Buffer::~Buffer() {
    // The name is copied because the task may run after this object is gone.
    device_->runOnGPUThread([name = GLuint{name_}] { glDeleteBuffers(1, &name); });
}

bool Buffer::write(std::size_t offset, const void* bytes, std::size_t count) {
    // Subtracting avoids the wraparound of offset + count: with length 16 and offset 12, a count
    // of 8 exceeds 4 and is refused.
    if (!bytes || offset > length_ || count > length_ - offset) return false;
    if (count == 0) return true;
    return device_->queue().sync([&] {
        glNamedBufferSubData(name_, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(count), bytes);
        return device_->glState().takeErrors().empty();
    });
}

std::vector<std::uint8_t> Buffer::read() const {
    std::vector<std::uint8_t> bytes(length_);
    const bool ok = device_->queue().sync([&] {
        glGetNamedBufferSubData(name_, 0, static_cast<GLsizeiptr>(length_), bytes.data());
        return device_->glState().takeErrors().empty();
    });
    if (!ok) bytes.clear();
    return bytes;
}

}  // namespace sorven::gpu
