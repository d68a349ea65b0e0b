// GPU textures over the planes of GPU-compatible pixel buffers, through the
// shared texture cache: one plane in a caller-chosen format (the person
// mask, depth maps), or the luma and CbCr planes of a full-range 4:2:0
// ('420f') picture, given (every input) or taken from the shared pool (every
// output). Holding a record keeps its buffer, and so the texture, alive.
//
// Made on the compositing queue; immutable values afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "kit/core/Size.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/gpu/PixelBufferTextureCache.h"
#include "kit/media/gpu/Texture.h"

namespace sorven {

class PixelBufferPool;

struct PixelBufferBackedTexture {
    std::shared_ptr<gpu::Texture> texture;
    PixelBuffer pixelBuffer;

    // Nothing when the buffer is not GPU-compatible, there is no cache, or
    // the cache cannot make the texture (the cache is then flushed).
    static std::optional<PixelBufferBackedTexture> make(const std::string& label, const PixelBuffer& pixelBuffer,
                                                        std::size_t planeIndex, gpu::TextureFormat pixelFormat,
                                                        gpu::TextureUsage usage,
                                                        gpu::PixelBufferTextureCache* cache = defaultCache());

    static gpu::PixelBufferTextureCache* defaultCache();
};

struct PixelBufferBackedYCbCrTexture {
    enum class Error { invalidFormat, notGpuShareable, notBiPlanar };
    struct PixelBufferBackedYCbCrTextureError {
        Error error;
        std::uint32_t foundFormat = 0;  // for invalidFormat
    };
    // Logged names: "invalidFormat(875704438)", "noIOSurface" (for
    // notGpuShareable), "notBiPlanar"; the log's readers match these texts.
    static std::string describe(const PixelBufferBackedYCbCrTextureError& error);
    // The first failing test of format, GPU surface, two planes.
    static std::optional<PixelBufferBackedYCbCrTextureError> validate(const PixelBuffer& buffer);

    std::string label;  // the caller's label + " Texture"
    PixelBuffer pixelBuffer;
    std::shared_ptr<gpu::Texture> yTexture;     // r8Unorm, "<label> Y Texture"
    std::shared_ptr<gpu::Texture> cbCrTexture;  // rg8Unorm at plane size, "<label> CbCr Texture"
    Size<std::int64_t> size;

    // Over a given buffer. A buffer that fails validation is logged as an
    // error "Invalid pixelBuffer: <error>".
    static std::optional<PixelBufferBackedYCbCrTexture> make(
        const std::string& label, const PixelBuffer& pixelBuffer, gpu::TextureUsage usage,
        gpu::PixelBufferTextureCache* cache = PixelBufferBackedTexture::defaultCache());
    // Over a new buffer from the shared '420f' pool of `size`, for the GPU to
    // write in full: its recycled contents are not uploaded.
    static std::optional<PixelBufferBackedYCbCrTexture> make(
        const std::string& label, Size<std::int64_t> size, gpu::TextureUsage usage,
        gpu::PixelBufferTextureCache* cache = PixelBufferBackedTexture::defaultCache());
    // The same over a new buffer from `pool` (a '420f' pool).
    static std::optional<PixelBufferBackedYCbCrTexture> make(
        const std::string& label, PixelBufferPool& pool, gpu::TextureUsage usage,
        gpu::PixelBufferTextureCache* cache = PixelBufferBackedTexture::defaultCache());
};

}  // namespace sorven
