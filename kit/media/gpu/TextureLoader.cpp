#include "kit/media/gpu/TextureLoader.h"

#include <png.h>

#include <fstream>
#include <vector>

namespace sorven::gpu {

namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

std::shared_ptr<Texture> TextureLoader::newTexture(const Image& image, const std::string& label) const {
    auto texture = device_->makeTexture(
        {TextureFormat::rgba8Unorm, image.width(), image.height(), TextureUsage::shaderRead, label});
    if (!texture || !texture->replaceRegion(texture->bounds(), image.pixels(), image.bytesPerRow())) return nullptr;
    return texture;
}

std::optional<Image> TextureLoader::decodePNG(std::span<const std::uint8_t> bytes, std::string* error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (bytes.empty() || !png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
        setError(error, bytes.empty() ? "empty file" : std::string("not a readable PNG: ") + png.message);
        png_image_free(&png);
        return std::nullopt;
    }
    if (png.width == 0 || png.height == 0 || png.width > static_cast<png_uint_32>(Texture::maxDimension) ||
        png.height > static_cast<png_uint_32>(Texture::maxDimension)) {
        setError(error, "picture size out of range");
        png_image_free(&png);
        return std::nullopt;
    }
    // libpng premultiplies for the linear "AP" formats only; decode straight
    // RGBA and premultiply here, keeping the file's (non-linear) values.
    png.format = PNG_FORMAT_RGBA;
    auto image = Image::create(static_cast<int>(png.width), static_cast<int>(png.height));
    if (!image) {
        png_image_free(&png);
        setError(error, "no memory for the picture");
        return std::nullopt;
    }
    if (!png_image_finish_read(&png, nullptr, image->mutablePixels(), static_cast<png_int_32>(image->bytesPerRow()),
                               nullptr)) {
        setError(error, std::string("damaged PNG: ") + png.message);
        png_image_free(&png);
        return std::nullopt;
    }
    for (int y = 0; y < image->height(); ++y) {
        std::uint8_t* p = image->mutablePixels() + static_cast<std::size_t>(y) * image->bytesPerRow();
        for (int x = 0; x < image->width(); ++x, p += 4) {
            const unsigned alpha = p[3];
            if (alpha == 255) continue;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * alpha + 127) / 255);
        }
    }
    return image;
}

std::shared_ptr<Texture> TextureLoader::newTexture(const std::filesystem::path& file, std::string* error) const {
    std::error_code code;
    const auto size = std::filesystem::file_size(file, code);
    if (code || size > maxFileBytes) {
        setError(error, code ? code.message() : "file too large");
        return nullptr;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        setError(error, "cannot read " + file.string());
        return nullptr;
    }
    auto image = decodePNG(bytes, error);
    if (!image) return nullptr;
    auto texture = newTexture(*image, file.filename().string());
    if (!texture) setError(error, "no texture for the picture");
    return texture;
}

}  // namespace sorven::gpu
