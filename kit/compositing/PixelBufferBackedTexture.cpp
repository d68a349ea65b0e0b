/*
 * Presents pixel buffer planes as GPU textures and keeps buffer and textures together in one
 * record. For the two-plane YCbCr form, a caller's own buffer is wrapped for its existing
 * contents, while a size or a pool leads to a buffer taken from the pool and wrapped as an output.
 * Both routes meet in makeRecord, which validates the buffer before asking the cache for textures.
 * Failures come back as an empty optional.
 */
#include "kit/compositing/PixelBufferBackedTexture.h"

#include <utility>

#include "kit/core/Log.h"
#include "kit/media/PixelBufferPool.h"
#include "kit/media/PixelFormat.h"
#include "kit/media/gpu/SharedGpu.h"

namespace sorven {

namespace {

using YCbCr = PixelBufferBackedYCbCrTexture;

// Planes of an output (`isTarget`) are written in full by the GPU, so what
// the recycled buffer held is not uploaded.
std::optional<std::pair<std::shared_ptr<gpu::Texture>, std::shared_ptr<gpu::Texture>>> planeTextures(
    const std::string& label, const PixelBuffer& buffer, gpu::TextureUsage usage, gpu::PixelBufferTextureCache* cache,
    bool isTarget) {
    if (!cache) return std::nullopt;
    std::shared_ptr<gpu::Texture> planes[2];
    // Plane 0 holds one luma byte per texel and plane 1 a pair of chroma bytes, hence one and two
    // channels.
    const gpu::TextureFormat formats[2] = {gpu::TextureFormat::r8Unorm, gpu::TextureFormat::rg8Unorm};
    const char* suffixes[2] = {" Y Texture", " CbCr Texture"};
    for (std::size_t plane = 0; plane < 2; ++plane) {
        const auto name = label + suffixes[plane];
        planes[plane] = isTarget ? cache->targetTexture(buffer, plane, formats[plane], usage, name)
                                 : cache->texture(buffer, plane, formats[plane], usage, name);
        if (!planes[plane]) {
            // Lets stale entries go before the next attempt.
            cache->flush();
            // Leaving here also drops a Y texture already made, so a record has both planes or
            // does not exist.
            return std::nullopt;
        }
    }
    return std::make_pair(std::move(planes[0]), std::move(planes[1]));
}

// The size comes from the caller: the buffer's own on the wrapping route, the pool's on the output
// route.
std::optional<YCbCr> makeRecord(const std::string& label, const PixelBuffer& buffer, Size<std::int64_t> size,
                                gpu::TextureUsage usage, gpu::PixelBufferTextureCache* cache, bool isTarget) {
    // Must come before planeTextures, which assumes planes 0 and 1 in the full-range NV12 layout.
    if (auto error = YCbCr::validate(buffer)) {
        Log::error("Invalid pixelBuffer: " + YCbCr::describe(*error));
        return std::nullopt;
    }
    auto planes = planeTextures(label, buffer, usage, cache, isTarget);
    if (!planes) return std::nullopt;
    return YCbCr{label + " Texture", buffer, std::move(planes->first), std::move(planes->second), size};
}

}  // namespace

gpu::PixelBufferTextureCache* PixelBufferBackedTexture::defaultCache() { return SharedGpu::pixelBufferTextureCache(); }

// Wraps a single plane and, unlike the two-plane record, does not check the buffer's format, so
// the plane index and texture format must suit the buffer.
std::optional<PixelBufferBackedTexture> PixelBufferBackedTexture::make(
    const std::string& label, const PixelBuffer& pixelBuffer, std::size_t planeIndex, gpu::TextureFormat pixelFormat,
    gpu::TextureUsage usage, gpu::PixelBufferTextureCache* cache) {
    if (!pixelBuffer.isGpuCompatible() || !cache) return std::nullopt;
    auto texture = cache->texture(pixelBuffer, planeIndex, pixelFormat, usage, label);
    if (!texture) {
        cache->flush();
        return std::nullopt;
    }
    texture->setLabel(label);
    return PixelBufferBackedTexture{std::move(texture), pixelBuffer};
}

std::string YCbCr::describe(const PixelBufferBackedYCbCrTextureError& error) {
    switch (error.error) {
        case Error::invalidFormat: return "invalidFormat(" + std::to_string(error.foundFormat) + ")";
        // The logged word differs from the enumerator, which matters when searching logs.
        case Error::notGpuShareable: return "noIOSurface";
        case Error::notBiPlanar: return "notBiPlanar";
    }
    return "unknown";
}

// The first failing test decides the error: a buffer with both a wrong format and no GPU sharing
// reports invalidFormat. Only that error carries the format found. An empty result means the
// buffer passed.
std::optional<YCbCr::PixelBufferBackedYCbCrTextureError> YCbCr::validate(const PixelBuffer& buffer) {
    if (buffer.pixelFormat() != PixelFormat::nv12FullRange) return {{Error::invalidFormat, buffer.pixelFormatType()}};
    if (!buffer.isGpuCompatible()) return {{Error::notGpuShareable}};
    if (!buffer.isPlanar() || buffer.planeCount() != 2) return {{Error::notBiPlanar}};
    return std::nullopt;
}

std::optional<YCbCr> YCbCr::make(const std::string& label, const PixelBuffer& pixelBuffer, gpu::TextureUsage usage,
                                 gpu::PixelBufferTextureCache* cache) {
    return makeRecord(label, pixelBuffer, pixelBuffer.size(), usage, cache, false);
}

std::optional<YCbCr> YCbCr::make(const std::string& label, Size<std::int64_t> size, gpu::TextureUsage usage,
                                 gpu::PixelBufferTextureCache* cache) {
    // The pool is looked up by size and format, and the call then continues in the pool overload,
    // so these planes are outputs too.
    auto pool = PixelBufferPool::shared(size, static_cast<std::uint32_t>(PixelFormat::nv12FullRange));
    if (!pool) return std::nullopt;
    return make(label, *pool, usage, cache);
}

std::optional<YCbCr> YCbCr::make(const std::string& label, PixelBufferPool& pool, gpu::TextureUsage usage,
                                 gpu::PixelBufferTextureCache* cache) {
    auto buffer = pool.createPixelBuffer();
    if (!buffer) return std::nullopt;
    // Passing true skips the upload of old contents, so the whole of both planes must be drawn
    // before anything reads them.
    return makeRecord(label, *buffer, pool.size(), usage, cache, true);
}

}  // namespace sorven
