// The shared state behind every copy of one PixelBuffer. Internal to
// kit/media: only the buffer and its pool see it.
#pragma once

#include <array>
#include <memory>

#include "kit/media/PixelBuffer.h"
#include "kit/platform/Mutex.h"

namespace sorven {

struct PixelBuffer::Storage {
    PixelFormat format = PixelFormat::nv12FullRange;
    const PixelFormatLayout* layout = nullptr;
    int width = 0;
    int height = 0;
    std::array<PlaneMemory, 3> planes{};
    bool gpuCompatible = false;
    PixelBufferBacking backing = CpuPlanes{};
    std::shared_ptr<const void> owner;
    LockHooks hooks;

    // Guards what may change while copies are shared.
    mutable Mutex mutex;
    ColorDescription color SORVEN_GUARDED_BY(mutex);
    std::shared_ptr<GpuFence> fence SORVEN_GUARDED_BY(mutex);
};

}  // namespace sorven
