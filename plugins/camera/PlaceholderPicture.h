// The picture a client sees while no video arrives: the "BeRightBack" image
// of the core resources, converted once to the stream's '420f' so the host
// hands it on like any decoded picture. Without the image (or when it cannot
// be read) a black frame of the stream's size stands in, logged once.
#pragma once

#include <filesystem>
#include <optional>

#include "kit/media/PixelBuffer.h"

namespace sorven::camera {

// The picture from `image` (a PNG file), or the black frame.
PixelBuffer makePlaceholderPicture(const std::optional<std::filesystem::path>& image);

}  // namespace sorven::camera
