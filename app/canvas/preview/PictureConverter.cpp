/*
 * Turns a picture into packed colour rows by one of two routes. convert() checks the request,
 * gathers what the result depends on into a key, and holds the picture's read lock while the
 * chosen route reads its planes. The NV12 route works through scratch buffers, the other through a
 * scaler that prepare() rebuilds when the key changes. Buffers and scaler outlive the call, so one
 * instance must not run two conversions at once.
 */
#include "app/canvas/preview/PictureConverter.h"

#include <bit>

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include "kit/media/ffmpeg/FFmpegFrames.h"

namespace sorven {

static_assert(std::endian::native == std::endian::little,
              "B, G, R, A bytes are the toolkit's 32-bit RGB only on a little-endian machine");

bool PictureConverter::canConvert(PixelFormat format) { return ffmpeg::pixelFormat(format) != AV_PIX_FMT_NONE; }

void PictureConverter::reset() {
    // key_ may stay as it is: prepare() looks for a scaler before it compares keys.
    scaler_.reset();
    halves_ = {};
    rgb_ = {};
}

namespace {

bool isNV12(std::uint32_t format) {
    return format == static_cast<std::uint32_t>(PixelFormat::nv12FullRange) ||
           format == static_cast<std::uint32_t>(PixelFormat::nv12VideoRange);
}

// Picks libyuv's constants by matrix and range; full-range BT.601, for example, is the JPEG set.
// Any matrix other than bt601 is read as BT.709, as in prepare(), so both routes agree on colour.
const libyuv::YuvConstants* yuvConstants(ColorRange range, ColorMatrix matrix) {
    const bool full = range == ColorRange::full;
    if (matrix == ColorMatrix::bt601) return full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    return full ? &libyuv::kYuvF709Constants : &libyuv::kYuvH709Constants;
}

}  // namespace

bool PictureConverter::prepare(const Key& key) {
    if (scaler_ && key == key_) return true;
    // Dropped before the new one is built, so a failure below leaves no scaler for the old key and
    // the next call tries again.
    scaler_.reset();
    // A local handle owns the context until setup succeeds, so the early returns free it.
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
    // Both sides must fit within the source to count as shrinking; an equal size does too, while a
    // target narrower but taller gets the bilinear filter.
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
    // The caller guarantees room for `height` rows of `bytesPerRow` bytes, each row holding at
    // least 4 * width.
    if (!canConvert(picture.pixelFormat()) || !destination || width <= 0 || height <= 0) return false;
    const ColorDescription color = picture.colorDescription();
    const Key key{
        picture.pixelFormatType(), picture.width(), picture.height(), width, height, color.range, color.matrix};
    // Held until return, because both routes read the planes in place.
    const auto lock = picture.lock(/*readOnly=*/true);
    if (backend_ == Backend::fastest && isNV12(key.format)) return convertNV12(picture, key, destination, bytesPerRow);
    return convertWithScaler(picture, key, destination, bytesPerRow);
}

bool PictureConverter::convertNV12(const PixelBuffer& picture, const Key& key, std::uint8_t* destination,
                                   std::size_t bytesPerRow) {
    const std::uint8_t* luma = picture.baseAddress(0);
    const std::uint8_t* chroma = picture.baseAddress(1);
    if (!luma || !chroma || picture.planeCount() < 2) return false;
    auto lumaStride = static_cast<int>(picture.bytesPerRow(0));
    auto chromaStride = static_cast<int>(picture.bytesPerRow(1));
    int width = key.sourceWidth, height = key.sourceHeight;
    // Halved as NV12 with a box filter while the picture stays at least
    // twice the target's size: libyuv's exact halving is a fast SIMD pass
    // (about a tenth of a millisecond for a 1080p picture), where its box
    // filter at any other ratio costs ten times as much. What is left, a
    // ratio under two, is a bilinear pass over RGB at the end.
    for (std::size_t pass = 0; width >= 2 * key.width && height >= 2 * key.height && width >= 4 && height >= 4;
         ++pass) {
        // From 3840 x 2160 to 840 x 472, the first pass gives 1920 x 1080 and the second 960 x
        // 540; then 960 is below 2 * 840 and the loop ends. Odd sizes round down.
        const int halfWidth = width / 2, halfHeight = height / 2;
        // A chroma row stores one two-byte pair for every two luma columns, rounded up: a half
        // width of 5 needs 6 bytes.
        const int halfChromaStride = (halfWidth + 1) / 2 * 2;
        const std::size_t lumaBytes = static_cast<std::size_t>(halfWidth) * halfHeight;
        // The first pass reads the picture itself, later ones the buffer written just before.
        // Alternating also keeps the resize below from moving the memory being read.
        std::vector<std::uint8_t>& half = halves_[pass % 2];
        // Luma and chroma share one buffer: 960 x 540 takes 518400 bytes, then 960 * 270 = 259200
        // more.
        half.resize(lumaBytes + static_cast<std::size_t>(halfChromaStride) * ((halfHeight + 1) / 2));
        if (libyuv::NV12Scale(luma, lumaStride, chroma, chromaStride, width, height, half.data(), halfWidth,
                              half.data() + lumaBytes, halfChromaStride, halfWidth, halfHeight,
                              libyuv::kFilterBox) != 0)
            return false;
        luma = half.data();
        chroma = half.data() + lumaBytes;
        lumaStride = halfWidth;
        chromaStride = halfChromaStride;
        width = halfWidth;
        height = halfHeight;
    }
    const libyuv::YuvConstants* constants = yuvConstants(key.range, key.matrix);
    // When halving lands exactly on the target, or the sizes matched from the start, the rows go
    // straight to the destination without the RGB scratch picture.
    if (width == key.width && height == key.height)
        return libyuv::NV12ToARGBMatrix(luma, lumaStride, chroma, chromaStride, destination,
                                        static_cast<int>(bytesPerRow), constants, width, height) == 0;
    // Also the way for a target larger than the source, where the loop above never runs and the
    // last scaling enlarges.
    rgb_.resize(static_cast<std::size_t>(width) * height * 4);
    return libyuv::NV12ToARGBMatrix(luma, lumaStride, chroma, chromaStride, rgb_.data(), width * 4, constants, width,
                                    height) == 0 &&
           libyuv::ARGBScale(rgb_.data(), width * 4, width, height, destination, static_cast<int>(bytesPerRow),
                             key.width, key.height, libyuv::kFilterBilinear) == 0;
}

bool PictureConverter::convertWithScaler(const PixelBuffer& picture, const Key& key, std::uint8_t* destination,
                                         std::size_t bytesPerRow) {
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    // Unused entries stay null with a zero stride. A missing plane is refused before prepare(), so
    // the cached scaler survives it.
    for (std::size_t i = 0; i < picture.planeCount() && i < 3; ++i) {
        planes[i] = picture.baseAddress(i);
        if (!planes[i]) return false;
        strides[i] = static_cast<int>(picture.bytesPerRow(i));
    }
    if (!prepare(key)) return false;
    std::uint8_t* target[4] = {destination, nullptr, nullptr, nullptr};
    const int targetStrides[4] = {static_cast<int>(bytesPerRow), 0, 0, 0};
    // sws_scale returns the number of rows written, so anything but the full target height counts
    // as a failure.
    if (sws_scale(scaler_.get(), planes, strides, 0, picture.height(), target, targetStrides) != key.height) {
        reset();
        return false;
    }
    return true;
}

}  // namespace sorven
