/*
 * Creates one GPU device on first use and derives the queue, texture cache, texture loader and
 * capability answers from it. Each accessor keeps its result in a function-local static, so it is
 * built once even when threads arrive together. Without a device the pointer accessors give null
 * and the feature check gives false.
 */
#include "kit/media/gpu/Metal.h"

#include "kit/core/Log.h"
#include "kit/media/gpu/GpuSettings.h"

namespace sorven {

namespace {

struct SharedDevice {
    std::shared_ptr<gpu::Device> device;
    std::string why;
};

const SharedDevice& sharedDevice() {
    // A failed creation is kept too: it is logged once and not tried again, and `why` stays
    // readable for later callers.
    static const SharedDevice shared = [] {
        SharedDevice made;
        made.device = gpu::Device::createSystemDefault(&made.why);
        if (!made.device) Log::warning("No GPU device: " + made.why);
        return made;
    }();
    return shared;
}

}  // namespace

std::shared_ptr<gpu::Device> Metal::device() { return sharedDevice().device; }

const std::string& Metal::deviceUnavailableReason() { return sharedDevice().why; }

std::shared_ptr<gpu::CommandQueue> Metal::commandQueue() {
    static const std::shared_ptr<gpu::CommandQueue> queue = [] {
        auto chosen = device();
        return chosen ? chosen->makeCommandQueue("co.sorven.GPU.shared") : nullptr;
    }();
    return queue;
}

gpu::PixelBufferTextureCache* Metal::cvTextureCache() {
    // The static owns the cache; callers borrow the raw pointer and must not delete it.
    static const std::unique_ptr<gpu::PixelBufferTextureCache> cache = [] {
        auto chosen = device();
        return chosen ? std::make_unique<gpu::PixelBufferTextureCache>(chosen) : nullptr;
    }();
    return cache.get();
}

const gpu::TextureLoader* Metal::textureLoader() {
    static const std::unique_ptr<gpu::TextureLoader> loader = [] {
        auto chosen = device();
        return chosen ? std::make_unique<gpu::TextureLoader>(chosen) : nullptr;
    }();
    return loader.get();
}

bool Metal::supportsColorAttachmentFragmentInput() {
    static const bool supported = [] {
        auto chosen = device();
        return chosen && gpu::supportsColorAttachmentFragmentInput(chosen->name(), chosen->hasFramebufferFetch());
    }();
    return supported;
}

const gpu::Capability& Metal::capability() {
    // The setting is read only while this static is built, so a later change does not alter the
    // answer.
    static const gpu::Capability capability = [] {
        auto chosen = device();
        return gpu::evaluateCapability(chosen ? &chosen->info() : nullptr,
                                       gpu::forceCapableGPUSetting().wrappedValue());
    }();
    return capability;
}

// Takes the `capable` flag as it stands, so a forced setting counts here too.
bool Metal::isAppleGPU() { return capability().capable; }

}  // namespace sorven
