// The pictures the overlay caches are made from: a picture file (the
// watermark), a text layer's drawing, an image layer's picture with its
// opacity, all premultiplied RGBA. Shared by the GPU texture cache and its
// YCbCr side so that both draw a layer exactly alike.
//
// Pure functions of the value given; any thread (the caches call them on
// their owner's queue).
#pragma once

#include <filesystem>
#include <optional>

#include "kit/media/Image.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/scenes/OverlayText.h"

namespace sorven {

// Nothing for a file that cannot be read; a refused one (too large, damaged,
// unknown format) is worth a warning line, a missing one is not.
std::optional<Image> overlayPicture(const std::filesystem::path& file);
std::optional<Image> overlayPicture(const OverlayText::Content& text);
// `picture`: the layer's picture taken with its content.
std::optional<Image> overlayPicture(const Image* picture, const OverlayImage::Content& content);

}  // namespace sorven
