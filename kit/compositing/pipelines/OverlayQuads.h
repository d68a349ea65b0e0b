// Where the scene compositor puts what it draws above the input: one
// textured quad per overlay entry (an image or text overlay, or a picture
// file such as the watermark), its texture from the overlay texture cache,
// placed on the output and, for overlays behind the person, masked by the
// part of the person mask that lies under it in the cropped input.
//
// Used on the compositing queue, which owns the texture cache.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include "kit/compositing/TexturedQuad.h"
#include "kit/core/Rect.h"
#include "kit/core/Size.h"
#include "kit/media/gpu/Texture.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayText.h"

namespace sorven {

class GLTextureCache;

using OverlayEntry = std::variant<std::shared_ptr<OverlayImage>, std::shared_ptr<OverlayText>, std::filesystem::path>;

struct OverlayQuadContext {
    Size<std::int64_t> outputSize;
    // The crop of the input this frame (normalized, y up).
    Rect crop;
    // This frame's person mask, if any.
    std::shared_ptr<gpu::Texture> mask;
    GLTextureCache* textureCache = nullptr;
};

// Nothing when the entry has no texture (or is an empty pointer).
std::optional<TexturedQuad> overlayQuad(const OverlayEntry& entry, const OverlayQuadContext& context);

}  // namespace sorven
