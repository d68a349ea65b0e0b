// What differs between the image and the text layer for the editor frame:
// the event names, the clipboard type, and how the position is stored (an
// image always has one; a text has none until it is first placed).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayText.h"

namespace sorven::editors {

template <class Layer>
struct LayerKind;

template <>
struct LayerKind<OverlayImage> {
    static constexpr const char* clipboardType = "co.sorven.OverlayImageView";
    static constexpr const char* eventPrefix = "image_overlay_";
    static std::optional<Quad> position(const OverlayImage& layer) { return layer.content().position; }
    static void setPosition(OverlayImage& layer, const Quad& quad) {
        layer.update([&](OverlayImage::Content& c) { c.position = quad; });
    }
};

template <>
struct LayerKind<OverlayText> {
    static constexpr const char* clipboardType = "co.sorven.OverlayTextView";
    static constexpr const char* eventPrefix = "text_overlay_";
    static std::optional<Quad> position(const OverlayText& layer) { return layer.content().position; }
    static void setPosition(OverlayText& layer, const Quad& quad) {
        layer.update([&](OverlayText::Content& c) { c.position = quad; });
    }
};

}  // namespace sorven::editors
