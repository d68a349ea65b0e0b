#include "app/canvas/preview/PictureConverter.h"

#include <bit>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include "kit/media/ffmpeg/FFmpegFrames.h"

namespace sorven {

static_assert(std::endian::native == std::endian::little,
              "B, G, R, A bytes are the toolkit's 32-bit RGB only on a little-endian machine");

bool PictureConverter::canConvert(PixelFormat format) { return ffmpeg::pixelFormat(format) != AV_PIX_FMT_NONE; }

void PictureConverter::reset() { scaler_.reset(); }

bool PictureConverter::prepare(const Key& key) {
    if (scaler_ && key == key_) return true;
    scaler_.reset();
    ffmpeg::ScaleContext scaler(sws_alloc_context());
    if (!scaler) return false;
    SwsContext* context = scaler.get();
    const bool fullRange = key.range == ColorRange::full;
    av_opt_set_int(context, "srcw", key.sourceWidth, 0);
    av_opt_set_int(context, "srch", key.sourceHeight, 0);
    av_opt_set_int(context, "src_format", ffmpeg::pixelFormat(static_cast<PixelFormat>(key.format)), 0);
    av_opt_set_int(context, "dstw", key.width, 0);
    av_opt_set_int(context, "dsth", key.height, 0);
    av_opt_set_int(context, "dst_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(context, "src_range", fullRange ? 1 : 0, 0);
    av_opt_set_int(context, "dst_range", 1, 0);
    // A box filter when shrinking (the usual case: a 1080p picture in a
    // window) looks as smooth as the bilinear one at about two thirds of its
    // cost; bilinear when growing, where a box would show blocks.
    const bool shrinking = key.width <= key.sourceWidth && key.height <= key.sourceHeight;
    av_opt_set_int(context, "sws_flags", shrinking ? SWS_AREA : SWS_BILINEAR, 0);
    if (sws_init_context(context, nullptr, nullptr) < 0) return false;
    const int* coefficients = sws_getCoefficients(key.matrix == ColorMatrix::bt601 ? SWS_CS_ITU601 : SWS_CS_ITU709);
    // Same coefficients both ways: only the YCbCr side reads them.
    if (sws_setColorspaceDetails(context, coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16) < 0)
        return false;
    scaler_ = std::move(scaler);
    key_ = key;
    return true;
}

bool PictureConverter::convert(const PixelBuffer& picture, std::uint8_t* destination, std::size_t bytesPerRow,
                               int width, int height) {
    if (!canConvert(picture.pixelFormat()) || !destination || width <= 0 || height <= 0) return false;
    const ColorDescription color = picture.colorDescription();
    const Key key{
        picture.pixelFormatType(), picture.width(), picture.height(), width, height, color.range, color.matrix};
    const auto lock = picture.lock(/*readOnly=*/true);
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    for (std::size_t i = 0; i < picture.planeCount() && i < 3; ++i) {
        planes[i] = picture.baseAddress(i);
        if (!planes[i]) return false;
        strides[i] = static_cast<int>(picture.bytesPerRow(i));
    }
    if (!prepare(key)) return false;
    std::uint8_t* target[4] = {destination, nullptr, nullptr, nullptr};
    const int targetStrides[4] = {static_cast<int>(bytesPerRow), 0, 0, 0};
    if (sws_scale(scaler_.get(), planes, strides, 0, picture.height(), target, targetStrides) != height) {
        reset();
        return false;
    }
    return true;
}

}  // namespace sorven
