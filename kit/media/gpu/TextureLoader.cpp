/*
 * Decodes PNG data under one shared set of limits and uploads the result as an rgba8Unorm texture.
 * Loading from a path decodes the file, then hands the image to the in-memory overload with the
 * file's name as the label. Failures come back as an empty result, with a text where the caller
 * passed an error string.
 */
#include "kit/media/gpu/TextureLoader.h"

#include "kit/media/ImageFileReader.h"

namespace sorven::gpu {

namespace {

// Whatever a texture may hold, from a file of reasonable size.
static_assert(Image::maxDimension <= Texture::maxDimension);
// The pixel limit is an area, 16384 * 16384 = 268435456, and does not bound either side by itself.
constexpr ImageFileReader::Limits limits{
    .maxFileBytes = TextureLoader::maxFileBytes,
    .maxPixels = std::size_t{Texture::maxDimension} * Texture::maxDimension,
};

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

std::shared_ptr<Texture> TextureLoader::newTexture(const Image& image, const std::string& label) const {
    auto texture = device_->makeTexture(
        {TextureFormat::rgba8Unorm, image.width(), image.height(), TextureUsage::shaderRead, label});
    // If the upload fails, the new texture is dropped, so callers never receive one without its
    // picture.
    if (!texture || !texture->replaceRegion(texture->bounds(), image.pixels(), image.bytesPerRow())) return nullptr;
    return texture;
}

std::optional<Image> TextureLoader::decodePNG(std::span<const std::uint8_t> bytes, std::string* error) {
    auto result = ImageFileReader::decode(bytes, limits, ImageFileReader::Format::png);
    if (!result.image) setError(error, std::move(result.message));
    // The explicit move is needed because a member of a local is not moved from automatically, and
    // the picture would be copied.
    return std::move(result.image);
}

std::shared_ptr<Texture> TextureLoader::newTexture(const std::filesystem::path& file, std::string* error) const {
    auto result = ImageFileReader::read(file, limits, ImageFileReader::Format::png);
    if (!result.image) {
        setError(error, std::move(result.message));
        return nullptr;
    }
    const Image& image = *result.image;
    auto texture = newTexture(image, file.filename().string());
    if (!texture) setError(error, "no texture for the picture");
    return texture;
}

}  // namespace sorven::gpu
