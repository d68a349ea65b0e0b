/*
 * Maps pixel formats and colour range between FFmpeg's enums and the kit's; the only state is the
 * flag behind the log switch.
 */
#include "kit/media/ffmpeg/FFmpegFrames.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include <mutex>

namespace sorven::ffmpeg {

bool isFullRange(const AVFrame& frame) {
    switch (frame.format) {
        // These formats imply full range by themselves, so color_range decides only for the rest,
        // where an unspecified range counts as not full.
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P: return true;
        default: return frame.color_range == AVCOL_RANGE_JPEG;
    }
}

AVPixelFormat pixelFormat(PixelFormat format) {
    switch (format) {
        case PixelFormat::nv12FullRange:
        // The range is lost here; callers needing it must keep the PixelFormat.
        case PixelFormat::nv12VideoRange: return AV_PIX_FMT_NV12;
        case PixelFormat::yuv420Planar: return AV_PIX_FMT_YUV420P;
        case PixelFormat::bgra: return AV_PIX_FMT_BGRA;
        case PixelFormat::argb32: return AV_PIX_FMT_ARGB;
        default: return AV_PIX_FMT_NONE;
    }
}

void quietLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace sorven::ffmpeg
