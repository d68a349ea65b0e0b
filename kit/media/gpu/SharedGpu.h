// The process-wide GPU objects every video component shares, each made once,
// on first use, safely against racing first uses, and kept for the life of
// the process: the device the whole process renders on, its command queue,
// and what the device can do. Without a GPU every member is absent or false;
// nothing crashes. Usable from any thread.
#pragma once

#include <memory>
#include <string>

#include "kit/media/gpu/CommandQueue.h"
#include "kit/media/gpu/Device.h"
#include "kit/media/gpu/DeviceChoice.h"
#include "kit/media/gpu/PixelBufferTextureCache.h"
#include "kit/media/gpu/TextureLoader.h"

namespace sorven {

class SharedGpu {
public:
    SharedGpu() = delete;

    // The chosen GPU (DeviceChoice.h), or nothing.
    static std::shared_ptr<gpu::Device> device();
    // Whether anything has asked for the device yet (it starts then); asks
    // for nothing itself.
    static bool deviceStarted();
    // Why there is no device, when there is none.
    static const std::string& deviceUnavailableReason();
    static std::shared_ptr<gpu::CommandQueue> commandQueue();
    // Textures over the planes of pixel buffers; nothing without a device.
    static gpu::PixelBufferTextureCache* pixelBufferTextureCache();
    static const gpu::TextureLoader* textureLoader();
    // Fragment functions may read the colour attachment (framebuffer fetch
    // on a device whose name does not begin with "AMD"); false without device.
    static bool supportsColorAttachmentFragmentInput();
    // The capability gate of the heavy GPU features (DeviceChoice.h,
    // evaluateCapability), the "forceCapableGPU" setting applied; false
    // without a device unless the setting forces it.
    static bool hasCapableGPU();
    static const gpu::Capability& capability();
};

}  // namespace sorven
