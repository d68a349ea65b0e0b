/*
 * Creates the process-wide GPU device on first use and builds the queue, texture cache, texture
 * loader and capability answers from it. Each is made once in a function-local static, and the GPU
 * objects are allocated with `new` and never deleted. A failed device creation is remembered,
 * after which the pointer accessors keep giving null.
 */
#include "kit/media/gpu/SharedGpu.h"

#include <atomic>

#include "kit/core/Log.h"
#include "kit/media/gpu/GpuSettings.h"

namespace sorven {

namespace {

struct SharedDevice {
    std::shared_ptr<gpu::Device> device;
    std::string why;
};

// Lets `deviceStarted` answer without causing the device to be created.
std::atomic<bool> started{false};

const SharedDevice& sharedDevice() {
    // Kept for the whole process and never torn down: GL work at exit would
    // race the driver's own teardown while its libraries unload.
    static const SharedDevice& shared = *[] {
        // Set before creation is attempted, so true means it has begun, not that a device exists.
        started = true;
        auto* made = new SharedDevice;
        made->device = gpu::Device::createSystemDefault(&made->why);
        if (!made->device) Log::warning("No GPU device: " + made->why);
        return made;
    }();
    return shared;
}

}  // namespace

std::shared_ptr<gpu::Device> SharedGpu::device() { return sharedDevice().device; }

bool SharedGpu::deviceStarted() { return started.load(); }

const std::string& SharedGpu::deviceUnavailableReason() { return sharedDevice().why; }

std::shared_ptr<gpu::CommandQueue> SharedGpu::commandQueue() {
    // The shared pointer itself lives on the heap, so no destructor drops the queue at exit.
    // Without a device it is still allocated and holds null, which keeps the dereference valid.
    static const auto& queue = *[] {
        auto chosen = device();
        return new std::shared_ptr<gpu::CommandQueue>(chosen ? chosen->makeCommandQueue("co.sorven.GPU.shared")
                                                             : nullptr);
    }();
    return queue;
}

gpu::PixelBufferTextureCache* SharedGpu::pixelBufferTextureCache() {
    static gpu::PixelBufferTextureCache* const cache = [] {
        auto chosen = device();
        return chosen ? new gpu::PixelBufferTextureCache(chosen) : nullptr;
    }();
    return cache;
}

const gpu::TextureLoader* SharedGpu::textureLoader() {
    static const gpu::TextureLoader* const loader = [] {
        auto chosen = device();
        return chosen ? new gpu::TextureLoader(chosen) : nullptr;
    }();
    return loader;
}

bool SharedGpu::supportsColorAttachmentFragmentInput() {
    static const bool supported = [] {
        auto chosen = device();
        // The test for `chosen` comes first, so the device is not asked for its name when there is
        // none.
        return chosen && gpu::supportsColorAttachmentFragmentInput(chosen->name(), chosen->hasFramebufferFetch());
    }();
    return supported;
}

const gpu::Capability& SharedGpu::capability() {
    static const gpu::Capability capability = [] {
        auto chosen = device();
        // A missing device is passed on as null instead of being answered here, so the forced
        // setting is still taken into account.
        return gpu::evaluateCapability(chosen ? &chosen->info() : nullptr,
                                       gpu::forceCapableGPUSetting().wrappedValue());
    }();
    return capability;
}

bool SharedGpu::hasCapableGPU() { return capability().capable; }

}  // namespace sorven
