// The pause picture, shown wherever the program has no video of its own (a
// virtual camera client's, a live stream's): the "BeRightBack" image of the
// core resources, converted once to '420f' so it travels like any decoded
// picture. Without the image (or when it cannot be read) a black 1080p
// frame stands in, logged once.
#pragma once

#include <filesystem>
#include <optional>

#include "kit/media/PixelBuffer.h"

namespace sorven {

// The picture from `image` (a PNG file), or the black frame.
PixelBuffer makePlaceholderPicture(const std::optional<std::filesystem::path>& image);

}  // namespace sorven
