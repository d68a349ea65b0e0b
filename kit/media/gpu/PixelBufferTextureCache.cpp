/*
 * Gives textures for pixel buffer planes by one of two paths. A GL-backed plane is wrapped in
 * place, while a CPU plane gets a pooled texture, filled from memory unless the caller is going to
 * overwrite it. The pool holds a reference to every texture it made and has not dropped, so a use
 * count of one marks a texture as idle. `mutex_` guards the pool, and `read` carries finished
 * pixels back to CPU memory.
 */
#include "kit/media/gpu/PixelBufferTextureCache.h"

#include <algorithm>
#include <variant>

namespace sorven::gpu {

std::shared_ptr<Texture> PixelBufferTextureCache::texture(const PixelBuffer& buffer, std::size_t plane,
                                                          TextureFormat format, TextureUsage usage,
                                                          const std::string& label) {
    return planeTexture(buffer, plane, format, usage, label, true);
}

std::shared_ptr<Texture> PixelBufferTextureCache::targetTexture(const PixelBuffer& buffer, std::size_t plane,
                                                                TextureFormat format, TextureUsage usage,
                                                                const std::string& label) {
    return planeTexture(buffer, plane, format, usage, label, false);
}

std::shared_ptr<Texture> PixelBufferTextureCache::planeTexture(const PixelBuffer& buffer, std::size_t plane,
                                                               TextureFormat format, TextureUsage usage,
                                                               const std::string& label, bool upload) {
    if (plane >= buffer.planeCount()) return nullptr;
    const int width = buffer.planeWidth(plane);
    const int height = buffer.planeHeight(plane);
    const TextureDescriptor descriptor{format, width, height, usage, label};

    // `upload` plays no part on this path: the plane's own texture is returned, so both public
    // calls give the same result.
    if (const auto* textures = std::get_if<GlTextures>(&buffer.backing())) {
        if (plane >= textures->count || textures->names[plane] == 0) return nullptr;
        if (auto fence = buffer.gpuFence()) device_->queue().sync([&] { fence->wait(); });
        auto wrapped = device_->wrapTexture(textures->names[plane], descriptor);
        if (wrapped) {
            // The holder keeps the picture, and so its textures, alive.
            auto keep = std::make_shared<PixelBuffer>(buffer);
            // The deleter frees nothing itself; it only owns `wrapped` and `keep`, which are
            // released when the last holder lets go.
            return std::shared_ptr<Texture>(wrapped.get(), [wrapped, keep](Texture*) {});
        }
        return nullptr;
    }

    const std::uint8_t* base = buffer.baseAddress(plane);
    const std::size_t bytesPerRow = buffer.bytesPerRow(plane);
    // Padding may make a row longer but never shorter: a bgra8Unorm plane 1920 wide needs at least
    // 7680 bytes per row.
    if (!base || bytesPerRow < static_cast<std::size_t>(width) * bytesPerPixel(format)) return nullptr;
    auto texture = reusableTexture(descriptor);
    // Without an upload, a reused texture still shows an earlier frame until the GPU writes all of
    // it.
    if (!texture || !upload) return texture;
    const auto lock = buffer.lock(true);
    if (!texture->replaceRegion(texture->bounds(), base, bytesPerRow)) return nullptr;
    return texture;
}

std::shared_ptr<Texture> PixelBufferTextureCache::reusableTexture(const TextureDescriptor& descriptor) {
    {
        MutexLock lock(mutex_);
        for (auto& texture : textures_) {
            // Only the cache holds it: no frame is using it any more.
            if (texture.use_count() == 1 && texture->format() == descriptor.format &&
                texture->width() == descriptor.width && texture->height() == descriptor.height) {
                // Otherwise the texture would keep the label of its previous user.
                texture->setLabel(descriptor.label);
                return texture;
            }
        }
    }
    // Made without the lock, so other threads can use the pool meanwhile. Two threads that both
    // find nothing idle each make their own texture.
    auto made = device_->makeTexture(descriptor);
    if (!made) return nullptr;
    MutexLock lock(mutex_);
    // Idle textures beyond the limit go, oldest first.
    std::size_t idle = 0;
    for (const auto& texture : textures_) idle += texture.use_count() == 1;
    // Room is left for the new texture: with 18 idle, three are erased, leaving 15. Textures in
    // use are skipped and do not count, so the pool itself can grow past the limit.
    for (auto it = textures_.begin(); it != textures_.end() && idle >= maxIdleTextures;) {
        if (it->use_count() == 1) {
            it = textures_.erase(it);
            --idle;
        } else {
            ++it;
        }
    }
    textures_.push_back(made);
    return made;
}

bool PixelBufferTextureCache::read(const Texture& texture, const PixelBuffer& buffer, std::size_t plane) {
    // The plane index is tested first, so sizes are asked only of a plane that exists.
    if (plane >= buffer.planeCount() || buffer.planeWidth(plane) != texture.width() ||
        buffer.planeHeight(plane) != texture.height())
        return false;
    std::uint8_t* base = buffer.mutableBaseAddress(plane);
    if (!base) return false;
    const auto lock = buffer.lock(false);
    return texture.getBytes(base, buffer.bytesPerRow(plane), texture.bounds());
}

void PixelBufferTextureCache::flush() {
    MutexLock lock(mutex_);
    // Textures still held by callers live on, but they no longer come back for reuse.
    textures_.clear();
}

std::size_t PixelBufferTextureCache::cachedTextureCount() const {
    // The count takes in textures in use as well as idle ones.
    MutexLock lock(mutex_);
    return textures_.size();
}

}  // namespace sorven::gpu
