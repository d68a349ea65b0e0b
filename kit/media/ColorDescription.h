// How the numbers of a YCbCr picture map to colour: the range of its levels
// (full 0-255, or video 16-235 luma and 16-240 chroma) and the matrix
// between R'G'B' and Y'CbCr (BT.709 or BT.601). Every pixel buffer carries
// one; for RGB formats it is carried along but means nothing. Plain value.
#pragma once

#include <cstdint>

#include "kit/media/PixelFormat.h"

namespace sorven {

enum class ColorRange : std::uint8_t { full, video };
enum class ColorMatrix : std::uint8_t { bt709, bt601 };

struct ColorDescription {
    ColorRange range = ColorRange::full;
    ColorMatrix matrix = ColorMatrix::bt709;

    // What a picture of the format is taken to be until its producer says
    // otherwise: video range for '420v' and 'y420', full range for the rest,
    // BT.709 for all.
    static constexpr ColorDescription defaultFor(PixelFormat format) {
        const bool video = format == PixelFormat::nv12VideoRange || format == PixelFormat::yuv420Planar;
        return {video ? ColorRange::video : ColorRange::full, ColorMatrix::bt709};
    }

    friend constexpr bool operator==(const ColorDescription&, const ColorDescription&) = default;
};

}  // namespace sorven
