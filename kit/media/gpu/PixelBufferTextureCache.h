// Textures over the planes of pixel buffers: how frames reach the GPU and
// come back. A plane in CPU memory is uploaded as it lies, rows with their
// padding passed to GL by row length, never repacked (a '420f' picture as
// an R8 luma and an RG8 CbCr texture, a 'BGRA' one as bgra8Unorm); a buffer
// backed by GL textures of this device gives its own texture once the fence
// of the work that wrote it has been waited for. Uploaded textures are
// reused for later frames of the same size and format once their holders
// let them go.
//
// Thread-safe; uploads and read-backs wait for the GPU thread, so they are
// not called there while it is expected to make progress elsewhere.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kit/media/PixelBuffer.h"
#include "kit/media/gpu/Device.h"
#include "kit/media/gpu/Texture.h"
#include "kit/platform/Mutex.h"

namespace sorven::gpu {

class PixelBufferTextureCache {
public:
    // At most this many idle textures are kept for reuse.
    static constexpr std::size_t maxIdleTextures = 16;

    explicit PixelBufferTextureCache(std::shared_ptr<Device> device) : device_(std::move(device)) {}

    // A texture of `format` holding plane `plane` of `buffer` (plane 0 of a
    // packed format), labelled `label`. Nothing when the plane does not
    // exist, its rows are too short for `format`, or its memory is neither
    // CPU-addressable nor a GL texture of this device.
    std::shared_ptr<Texture> texture(const PixelBuffer& buffer, std::size_t plane, TextureFormat format,
                                     TextureUsage usage, const std::string& label);
    // The same texture for a plane the GPU is about to write in full and
    // `read` then brings back: what the plane holds now is not uploaded.
    std::shared_ptr<Texture> targetTexture(const PixelBuffer& buffer, std::size_t plane, TextureFormat format,
                                           TextureUsage usage, const std::string& label);

    // Writes what the GPU made in `texture` into plane `plane` of `buffer`,
    // rows at the buffer's own bytes per row. False when the sizes differ or
    // the plane is not CPU-writable.
    bool read(const Texture& texture, const PixelBuffer& buffer, std::size_t plane);

    // Lets go of the textures kept for reuse.
    void flush();
    std::size_t cachedTextureCount() const;

private:
    std::shared_ptr<Texture> planeTexture(const PixelBuffer& buffer, std::size_t plane, TextureFormat format,
                                          TextureUsage usage, const std::string& label, bool upload);
    std::shared_ptr<Texture> reusableTexture(const TextureDescriptor& descriptor);

    std::shared_ptr<Device> device_;
    mutable Mutex mutex_;
    std::vector<std::shared_ptr<Texture>> textures_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven::gpu
