/*
 * Turns decoded FFmpeg frames into pixel buffers of one fixed format, at the frame's own size.
 * `convert` takes a buffer from a shared pool, or allocates one if allowed, fills it and attaches
 * a colour description. Planar or NV12 8-bit 4:2:0 frames bound for full-range NV12 go through the
 * plain nv12 loops; other combinations go through a libswscale context that is kept between
 * frames. An empty result means the dimensions were out of range, no buffer was to be had or the
 * conversion failed.
 */
#include "kit/media/assets/VideoFrameConverter.h"

#include "kit/media/assets/Nv12Conversion.h"
#include "kit/media/ffmpeg/FFmpegFrames.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace sorven {

namespace {
// Streams that name no matrix are judged by height: 576 lines or fewer count as BT.601, 720 as
// BT.709.
bool isSD601(const AVFrame& frame) {
    switch (frame.colorspace) {
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M:
        case AVCOL_SPC_FCC: return true;
        case AVCOL_SPC_UNSPECIFIED: return frame.height <= 576;
        default: return false;
    }
}

int swsColorspace(const AVFrame& frame) {
    // Tested first because `isSD601` answers false for BT.2020, which would then get the BT.709
    // coefficients.
    if (frame.colorspace == AVCOL_SPC_BT2020_NCL || frame.colorspace == AVCOL_SPC_BT2020_CL) return SWS_CS_BT2020;
    return isSD601(frame) ? SWS_CS_ITU601 : SWS_CS_ITU709;
}
}  // namespace

bool VideoFrameConverter::canProduce(std::uint32_t pixelFormat) {
    return ffmpeg::pixelFormat(static_cast<PixelFormat>(pixelFormat)) != AV_PIX_FMT_NONE;
}

VideoFrameConverter::VideoFrameConverter(std::uint32_t pixelFormat, WhenPoolIsEmpty whenEmpty)
    : format_(static_cast<PixelFormat>(pixelFormat)), whenEmpty_(whenEmpty) {}

VideoFrameConverter::~VideoFrameConverter() = default;

std::optional<PixelBuffer> VideoFrameConverter::makeBuffer(int width, int height) {
    // The pool is kept while the frame size stays the same; a lookup that gave none is repeated
    // for the next frame.
    if (!pool_ || pool_->size() != Size<std::int64_t>{width, height})
        pool_ = PixelBufferPool::shared({width, height}, pixelFormatCode(format_));
    if (pool_) {
        if (auto buffer = pool_->createPixelBuffer()) return buffer;
    }
    // Reached when there is no pool or it has no buffer to give. With `drop` the frame is lost and
    // memory stays bounded by the pool; otherwise a buffer is allocated outside it.
    if (whenEmpty_ == WhenPoolIsEmpty::drop) return std::nullopt;
    return PixelBuffer::create(format_, width, height);
}

std::optional<PixelBuffer> VideoFrameConverter::convert(const AVFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0 || frame.width > PixelBuffer::maxDimension ||
        frame.height > PixelBuffer::maxDimension)
        return std::nullopt;
    auto buffer = makeBuffer(frame.width, frame.height);
    if (!buffer) return std::nullopt;
    const bool fullRange = ffmpeg::isFullRange(frame);
    {
        auto lock = buffer->lock(false);
        // Both formats have the same three-plane layout. The J variant differs only in its levels,
        // which `fullRange` accounts for.
        const bool planar420 = frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P;
        if (format_ == PixelFormat::nv12FullRange && (planar420 || frame.format == AV_PIX_FMT_NV12) &&
            buffer->mutableBaseAddress(0) && buffer->mutableBaseAddress(1)) {
            const nv12::OutputPlane outY{buffer->mutableBaseAddress(0),
                                         static_cast<std::ptrdiff_t>(buffer->bytesPerRow(0))};
            const nv12::OutputPlane outUV{buffer->mutableBaseAddress(1),
                                          static_cast<std::ptrdiff_t>(buffer->bytesPerRow(1))};
            const nv12::Plane y{frame.data[0], frame.linesize[0]};
            if (planar420)
                nv12::fromPlanar(y, {frame.data[1], frame.linesize[1]}, {frame.data[2], frame.linesize[2]}, outY, outUV,
                                 frame.width, frame.height, !fullRange);
            else
                nv12::fromBiPlanar(y, {frame.data[1], frame.linesize[1]}, outY, outUV, frame.width, frame.height,
                                   !fullRange);
        } else if (!convertWithScaler(frame, *buffer)) {
            return std::nullopt;
        }
    }
    ColorDescription color = ColorDescription::defaultFor(format_);
    color.matrix = isSD601(frame) ? ColorMatrix::bt601 : ColorMatrix::bt709;
    buffer->setColorDescription(color);
    return buffer;
}

bool VideoFrameConverter::convertWithScaler(const AVFrame& frame, const PixelBuffer& buffer) {
    // Holds what a context depends on besides the fixed output format, so a change in any field,
    // such as a new size in mid-stream, calls for a new context.
    const ScalerKey key{frame.width, frame.height, frame.format, ffmpeg::isFullRange(frame) ? 1 : 0,
                        swsColorspace(frame)};
    if (!scaler_ || !(key == scalerKey_)) {
        // From here until setup has succeeded there is no context, so after a failure the next
        // frame tries again from the start.
        scaler_.reset();
        const auto* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
        // Hardware frames refer to surfaces instead of holding pixels in plain memory, and
        // bitstream formats pack pixels without byte alignment; neither is converted here.
        if (!descriptor || (descriptor->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM))) return false;
        // The range is given before the scaler is set up, so it can pick its
        // unscaled shortcuts where no level change is needed.
        ffmpeg::ScaleContext scaler(sws_alloc_context());
        if (!scaler) return false;
        SwsContext* context = scaler.get();
        av_opt_set_int(context, "srcw", frame.width, 0);
        av_opt_set_int(context, "srch", frame.height, 0);
        av_opt_set_int(context, "src_format", frame.format, 0);
        // Both sides have the same size, so only the pixel format and the levels change.
        av_opt_set_int(context, "dstw", frame.width, 0);
        av_opt_set_int(context, "dsth", frame.height, 0);
        av_opt_set_int(context, "dst_format", ffmpeg::pixelFormat(format_), 0);
        av_opt_set_int(context, "src_range", key.range, 0);
        av_opt_set_int(context, "dst_range", ColorDescription::defaultFor(format_).range == ColorRange::full, 0);
        av_opt_set_int(context, "sws_flags", SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, 0);
        if (sws_init_context(context, nullptr, nullptr) < 0) return false;
        const int* coefficients = sws_getCoefficients(key.space);
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        int* inverse = nullptr;
        int* table = nullptr;
        // Ranges and picture controls are read back and passed on unchanged, so only the
        // coefficients are replaced. A context that does not offer these details keeps its
        // defaults and is still used.
        if (sws_getColorspaceDetails(context, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation) >= 0)
            sws_setColorspaceDetails(context, coefficients, srcRange, coefficients, dstRange, brightness, contrast,
                                     saturation);
        // Context and key are stored together after the last step that can fail, so a kept context
        // matches its key.
        scaler_ = std::move(scaler);
        scalerKey_ = key;
    }
    std::uint8_t* planes[4] = {};
    int strides[4] = {};
    // swscale takes arrays of four planes; slots the buffer does not fill stay null with stride 0.
    for (std::size_t i = 0; i < buffer.planeCount() && i < 3; ++i) {
        planes[i] = buffer.mutableBaseAddress(i);
        if (!planes[i]) return false;
        strides[i] = static_cast<int>(buffer.bytesPerRow(i));
    }
    // sws_scale returns the number of rows written, so a short count is reported as a failure.
    return sws_scale(scaler_.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) == frame.height;
}

}  // namespace sorven
