// The pictures of text and image layers at their natural size, before the
// compositor places them: a text layer's fitted text, an image layer's
// loaded picture with its opacity. Nothing ("the empty image") when there is
// nothing to draw. Both draw from a value taken at the call, keep no state
// and may run on any thread (Pango and Cairo are tied to none); the texture
// cache calls them on its owner's queue.
#pragma once

#include <cstddef>
#include <optional>

#include "kit/media/Image.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayText.h"

namespace sorven {

// Drawings larger than this (in pixels) are refused with a log: scene packs
// bring layers from outside, and an 8K frame is the most a layer can cover.
inline constexpr std::size_t maxOverlayPixels = std::size_t{7680} * 4320;
// Longer texts are refused before layout, which grows with the text.
inline constexpr std::size_t maxOverlayTextBytes = 64 * 1024;

// The text in the face FontResolver chooses, `fontSize` pixels high (one
// point is one pixel), colour from the low 24 bits of `textColor`, each line
// centred in the widest, underlined over the whole text when asked; no
// padding. Nothing without text, font size or colour.
std::optional<Image> renderToImage(const OverlayText::Content& text);
inline std::optional<Image> renderToImage(const OverlayText& layer) { return renderToImage(layer.content()); }

// The picture at its own size with `opacity` (absent: 1, clamped to 0...1)
// applied to its premultiplied pixels. Nothing without a picture. At full
// opacity the picture's pixels are shared, not copied.
std::optional<Image> renderToImage(const Image* picture, std::optional<double> opacity);
inline std::optional<Image> renderToImage(const OverlayImage& layer) {
    const auto picture = layer.image();
    return renderToImage(picture.get(), layer.content().opacity);
}

}  // namespace sorven
