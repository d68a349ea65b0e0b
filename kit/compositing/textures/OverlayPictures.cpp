#include "kit/compositing/textures/OverlayPictures.h"

#include "kit/core/Log.h"
#include "kit/media/ImageFileReader.h"
#include "kit/scenes/render/OverlayRendering.h"

namespace sorven {

std::optional<Image> overlayPicture(const std::filesystem::path& file) {
    // Picture files come with scene packs: bounded, and a refusal is worth a line.
    auto result = ImageFileReader::read(file, ImageFileReader::Limits{});
    if (!result.image && result.failure != ImageFileReader::Failure::unreadable)
        Log::warning("Image file refused: " + result.message);
    return std::move(result.image);
}

std::optional<Image> overlayPicture(const OverlayText::Content& text) { return renderToImage(text); }

std::optional<Image> overlayPicture(const Image* picture, const OverlayImage::Content& content) {
    return renderToImage(picture, content.opacity);
}

}  // namespace sorven
