// An overlay picture placed on one output and converted, once, into that
// output's YCbCr with alpha, so a CPU compositor blends it into a 4:2:0
// picture with nothing but integer arithmetic per frame.
//
// The picture is sampled the way the GL compositor draws a textured quad:
// every output pixel whose centre lies in the quad's bounds takes the
// bilinear sample (clamped to the edge) of the premultiplied picture at that
// centre. Luma and alpha are kept per pixel; chroma per 2 x 2 block of the
// output, from the block's mean premultiplied colour and mean alpha, the
// blocks aligned with the output's own (an odd last row or column counts its
// edge pixel twice, as the RGBA-to-'420f' conversion does). Values are
// premultiplied in YCbCr: blending is `out = planes + (255 - alpha) * out / 255`
// on both planes, which equals drawing the picture over the RGB picture and
// converting the result. The GPU's sample is an 8-bit value, and so is each
// sample here before it is converted; a premultiplied value is never above
// its alpha.
//
// Only the part that can change the output is kept: the covered pixels,
// clipped to the output and trimmed of fully transparent margins, widened to
// even coordinates. A plain value, immutable once made; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kit/core/Rect.h"
#include "kit/core/Size.h"
#include "kit/media/ColorDescription.h"
#include "kit/media/Image.h"

namespace sorven {

struct OverlayPlanes {
    ColorRange range = ColorRange::full;
    // The kept rectangle in output pixels, rows counted from the top; x and
    // y are even. Empty when the picture changes nothing.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // `width` values a row, `height` rows: premultiplied Y (8.8 fixed
    // point, so a blend rounds once) and alpha.
    std::vector<std::uint16_t> luma;
    std::vector<std::uint8_t> lumaAlpha;
    // `chromaRowBytes()` values a row, `chromaHeight()` rows: premultiplied
    // Cb, Cr (8.8 fixed point) interleaved as in the output's CbCr plane,
    // and each block's alpha written twice, so both planes blend with one loop.
    std::vector<std::uint16_t> chroma;
    std::vector<std::uint8_t> chromaAlpha;

    bool empty() const { return width <= 0 || height <= 0; }
    int chromaRowBytes() const { return 2 * ((width + 1) / 2); }
    int chromaHeight() const { return (height + 1) / 2; }
    std::size_t bytes() const { return 2 * luma.size() + lumaAlpha.size() + 2 * chroma.size() + chromaAlpha.size(); }

    // `picture` (premultiplied RGBA) drawn into `bounds` (output pixels,
    // origin bottom left, y up) on an output of `outputSize`, in BT.709 of
    // `range`. Nothing for an output size out of range or an empty picture.
    static std::optional<OverlayPlanes> make(const Image& picture, const Rect& bounds, Size<std::int64_t> outputSize,
                                             ColorRange range);
};

}  // namespace sorven
