/*
 * Turns an overlay entry into a quad ready to draw. The entry's texture, position and mask flag
 * are gathered first, whatever its kind, and then placed on the output and in the cropped input.
 * An entry that yields no texture ends as no quad, which the caller skips.
 */
#include "kit/compositing/pipelines/OverlayQuads.h"

#include "kit/compositing/textures/GLTextureCache.h"

namespace sorven {

namespace {

struct Placement {
    std::shared_ptr<gpu::Texture> texture;
    std::optional<Quad> position;
    bool masked = false;
};

Placement placement(const OverlayEntry& entry, GLTextureCache& cache) {
    if (const auto* image = std::get_if<std::shared_ptr<OverlayImage>>(&entry)) {
        if (!*image) return {};
        const auto content = (*image)->content();
        return {cache.cachedOrNewTexture(**image), content.position, content.isMasked.value_or(false)};
    }
    if (const auto* text = std::get_if<std::shared_ptr<OverlayText>>(&entry)) {
        if (!*text) return {};
        const auto content = (*text)->content();
        return {cache.cachedOrNewTexture(**text), content.position, content.isMasked.value_or(false)};
    }
    return {cache.cachedOrNewTexture(std::get<std::filesystem::path>(entry)), std::nullopt, false};
}

}  // namespace

std::optional<TexturedQuad> overlayQuad(const OverlayEntry& entry, const OverlayQuadContext& context) {
    if (!context.textureCache) return std::nullopt;
    auto place = placement(entry, *context.textureCache);
    if (!place.texture) return std::nullopt;
    const Rect output =
        Rect::make(0, 0, static_cast<double>(context.outputSize.width), static_cast<double>(context.outputSize.height));
    // The position is applied to two rectangles. One over the left half gives x 0 to 960 on a
    // 1920-wide output and, with a crop from 0.25 to 0.75, mask x 0.25 to 0.5.
    const Rect bounds = place.position ? place.position->unnormalizedFrame(output) : output;
    // The mask under the quad is the part of the cropped input under it.
    const Rect maskCoordinates = place.position ? place.position->unnormalizedFrame(context.crop) : context.crop;
    // A masked overlay is drawn whole when the frame has no mask.
    auto mask = place.masked ? context.mask : nullptr;
    return TexturedQuad(bounds, std::move(place.texture), std::move(mask), maskCoordinates);
}

}  // namespace sorven
