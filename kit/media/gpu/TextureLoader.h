// Loads pictures into GPU textures: images in memory (premultiplied RGBA,
// as the overlay drawings and image files become) and PNG files. Textures
// come out rgba8Unorm with premultiplied alpha and no sRGB decoding, the
// picture's top row first. Thread-safe; waits for the GPU thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kit/media/Image.h"
#include "kit/media/gpu/Device.h"

namespace sorven::gpu {

class TextureLoader {
public:
    // Files larger than this are refused before decoding.
    static constexpr std::size_t maxFileBytes = 256u << 20;

    explicit TextureLoader(std::shared_ptr<Device> device) : device_(std::move(device)) {}

    std::shared_ptr<Texture> newTexture(const Image& image, const std::string& label = {}) const;
    // Nothing (and `error` says why) for a file that cannot be read, is no
    // PNG, is damaged or larger than Texture::maxDimension on a side.
    std::shared_ptr<Texture> newTexture(const std::filesystem::path& file, std::string* error = nullptr) const;

    // The picture of PNG bytes, premultiplied; nothing for damaged or
    // oversized data. What newTexture(file) decodes with.
    static std::optional<Image> decodePNG(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

private:
    std::shared_ptr<Device> device_;
};

}  // namespace sorven::gpu
