// A PNG or JPEG picture for an image layer, from its bytes: read by the
// shared reader within the bounds of every picture from outside the program
// (ImageFileReader::Limits), straight to its nominal size capped to the
// stream's (1920x1080, each side on its own). Without Qt, so that it can be
// fuzzed as it is. Stateless; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "kit/media/Image.h"
#include "kit/media/ImageFileReader.h"

namespace sorven::editors::pictures {

struct DecodedPicture {
    // Premultiplied; nothing when the picture cannot be used.
    std::optional<Image> image;
    // From the header; zero when that cannot be read.
    int nominalWidth = 0;
    int nominalHeight = 0;
    bool tooLarge = false;
    bool png = false;
    std::string error;
};

// The side lengths a picture of `width` x `height` is shown at, at most.
int cappedWidth(int width);
int cappedHeight(int height);

DecodedPicture decodeEditorPicture(std::span<const std::uint8_t> bytes);

}  // namespace sorven::editors::pictures
