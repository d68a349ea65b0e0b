// A two-dimensional GPU texture of one format, made by a Device. Its GL
// object lives on the device's GPU thread; the handle may be held and passed
// on any thread, and the object is deleted on the GPU thread when the last
// holder lets go. CPU transfers (`replaceRegion`, `getBytes`) wait for the
// GPU thread and must not be called while holding something it waits for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/Size.h"
#include "kit/media/gpu/TextureFormat.h"
#include "kit/platform/Mutex.h"

namespace sorven::gpu {

class Device;

struct TextureDescriptor {
    TextureFormat format = TextureFormat::rgba8Unorm;
    int width = 0;
    int height = 0;
    TextureUsage usage = TextureUsage::shaderRead;
    std::string label;
};

// A rectangle of texels; row 0 is the top row of the picture.
struct TextureRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class Texture {
public:
    // Largest side accepted; GL drivers guarantee at least this.
    static constexpr int maxDimension = 16384;

    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    Size<std::int64_t> size() const { return {width_, height_}; }
    Size<double> doubleSize() const { return size().doubleSize(); }
    TextureFormat format() const { return format_; }
    TextureUsage usage() const { return usage_; }
    TextureRegion bounds() const { return {0, 0, width_, height_}; }
    const std::shared_ptr<Device>& device() const { return device_; }

    std::string label() const;
    // Also names the GL object for GPU debuggers.
    void setLabel(std::string label);

    // Writes `region` from rows of `bytesPerRow` bytes (padding allowed),
    // in the format's memory layout. False for a region outside the texture
    // or rows too short for it.
    bool replaceRegion(const TextureRegion& region, const void* bytes, std::size_t bytesPerRow);
    // Reads `region` into rows of `bytesPerRow` bytes. Reads what the GPU has
    // finished: call it after the command buffers that wrote the texture
    // completed.
    bool getBytes(void* bytes, std::size_t bytesPerRow, const TextureRegion& region) const;
    // The whole texture, rows packed.
    std::vector<std::uint8_t> readAll() const;

    // The GL texture name, for the layer's own command execution on the GPU thread.
    unsigned glName() const { return name_; }

private:
    friend class Device;
    Texture(std::shared_ptr<Device> device, const TextureDescriptor& descriptor, unsigned name, bool ownsName);
    bool regionFits(const TextureRegion& region, std::size_t bytesPerRow) const;

    std::shared_ptr<Device> device_;
    const unsigned name_;
    const bool ownsName_;  // false: a texture of someone else's, wrapped
    const int width_;
    const int height_;
    const TextureFormat format_;
    const TextureUsage usage_;
    mutable Mutex mutex_;
    std::string label_ SORVEN_GUARDED_BY(mutex_);
};

}  // namespace sorven::gpu
