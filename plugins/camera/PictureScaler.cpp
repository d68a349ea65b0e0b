/*
 * Fits an NV12 picture into a frame of fixed size, keeping its aspect and filling the rest with
 * black. `fit` and `fitUnpooled` return a picture that already matches and otherwise differ only
 * in where the destination comes from; `fitInto` does the work for both. The swscale context is
 * kept between calls and rebuilt when the source size changes, so calls on one scaler must not
 * overlap.
 */
#include "plugins/camera/PictureScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace sorven::camera {

namespace {

// Drops the fraction, then clears the lowest bit: 607.9 becomes 606. The minimum of 2 keeps a very
// flat picture from shrinking to nothing.
int even(double value) { return std::max(2, static_cast<int>(value) & ~1); }

}  // namespace

void PictureScaler::ContextDeleter::operator()(SwsContext* context) const { sws_freeContext(context); }

PictureScaler::PictureScaler(int width, int height, std::size_t outstanding)
    : width_(width),
      height_(height),
      pool_(PixelBufferPool::make(PixelFormat::nv12FullRange, {width, height}, {}, outstanding)) {}

std::optional<PixelBuffer> PictureScaler::fit(const PixelBuffer& picture) {
    if (picture.pixelFormat() == PixelFormat::nv12FullRange && picture.width() == width_ && picture.height() == height_)
        return picture;
    return fitInto(picture, pool_ ? pool_->createPixelBuffer() : std::nullopt);
}

// Uses no pool buffer, so a picture that is held on to does not count against the pool's
// `outstanding` limit.
std::optional<PixelBuffer> PictureScaler::fitUnpooled(const PixelBuffer& picture) {
    if (picture.pixelFormat() == PixelFormat::nv12FullRange && picture.width() == width_ && picture.height() == height_)
        return picture;
    return fitInto(picture, PixelBuffer::create(PixelFormat::nv12FullRange, width_, height_));
}

std::optional<PixelBuffer> PictureScaler::fitInto(const PixelBuffer& picture, std::optional<PixelBuffer> destination) {
    const int sourceWidth = picture.width(), sourceHeight = picture.height();
    // NV12 stores one chroma pair for each 2x2 block of luma, hence the even sizes. A missing
    // destination, as when the pool has none to give, ends here too.
    if (!destination || picture.pixelFormat() != PixelFormat::nv12FullRange || sourceWidth < 2 || sourceHeight < 2 ||
        sourceWidth % 2 || sourceHeight % 2)
        return std::nullopt;
    // The largest even rectangle of the source's aspect inside the frame, centred.
    const double scale =
        std::min(static_cast<double>(width_) / sourceWidth, static_cast<double>(height_) / sourceHeight);
    // A 1080x1920 source in a 1920x1080 frame has scale 0.5625: the width is 607.5 + 0.5 = 608 and
    // the height 1080. The `min` keeps rounding from passing the frame's edge.
    const int fittedWidth = std::min(width_, even(sourceWidth * scale + 0.5));
    const int fittedHeight = std::min(height_, even(sourceHeight * scale + 0.5));
    // Even offsets keep luma and chroma aligned. In the same example `left` is (1920 - 608) / 2 =
    // 656 and `top` is 0.
    const int left = ((width_ - fittedWidth) / 2) & ~1, top = ((height_ - fittedHeight) / 2) & ~1;
    if (!context_ || sourceWidth != sourceWidth_ || sourceHeight != sourceHeight_) {
        // Same format and range on both sides: swscale only resamples.
        context_.reset(sws_getContext(sourceWidth, sourceHeight, AV_PIX_FMT_NV12, fittedWidth, fittedHeight,
                                      AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr));
        // The fitted size follows from the source size and the fixed frame, so the source size
        // alone is enough to tell whether the context still fits.
        sourceWidth_ = context_ ? sourceWidth : 0;
        sourceHeight_ = context_ ? sourceHeight : 0;
        if (!context_) return std::nullopt;
    }

    const auto readLock = picture.lock(true);
    const auto writeLock = destination->lock(false);
    std::uint8_t* luma = destination->mutableBaseAddress(0);
    std::uint8_t* chroma = destination->mutableBaseAddress(1);
    const std::size_t lumaStride = destination->bytesPerRow(0), chromaStride = destination->bytesPerRow(1);
    if (!luma || !chroma || !picture.baseAddress(0) || !picture.baseAddress(1)) return std::nullopt;
    if (fittedWidth != width_ || fittedHeight != height_) {
        // A recycled buffer holds an earlier picture: the bars are painted each time.
        std::memset(luma, 0, lumaStride * static_cast<std::size_t>(height_));
        // In full range, luma 0 with the neutral chroma value 128 is black; zero chroma would tint
        // the bars. The chroma plane has half as many rows.
        std::memset(chroma, 128, chromaStride * static_cast<std::size_t>(height_ / 2));
    }
    const std::uint8_t* const sourcePlanes[4] = {picture.baseAddress(0), picture.baseAddress(1), nullptr, nullptr};
    const int sourceStrides[4] = {static_cast<int>(picture.bytesPerRow(0)), static_cast<int>(picture.bytesPerRow(1)), 0,
                                  0};
    // Chroma rows are halved but the byte offset stays `left`: each interleaved pair takes two
    // bytes and covers two luma columns.
    std::uint8_t* const planes[4] = {luma + static_cast<std::size_t>(top) * lumaStride + left,
                                     chroma + static_cast<std::size_t>(top / 2) * chromaStride + left, nullptr,
                                     nullptr};
    const int strides[4] = {static_cast<int>(lumaStride), static_cast<int>(chromaStride), 0, 0};
    // `sws_scale` returns the number of rows written; fewer than the fitted height means an
    // incomplete picture, which is not handed on.
    if (sws_scale(context_.get(), sourcePlanes, sourceStrides, 0, sourceHeight, planes, strides) != fittedHeight)
        return std::nullopt;
    destination->setColorDescription(picture.colorDescription());
    return destination;
}

}  // namespace sorven::camera
