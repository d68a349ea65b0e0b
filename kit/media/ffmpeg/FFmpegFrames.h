// What the FFmpeg-backed media targets read alike from FFmpeg's frames, the
// FFmpeg layout of our pixel formats, and the one process-wide switch of
// FFmpeg's own log. Never seen outside those targets.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "kit/media/PixelFormat.h"

namespace sorven::ffmpeg {

// Whether a decoded frame's levels are full range: the JPEG pixel formats,
// or a frame marked so.
bool isFullRange(const AVFrame& frame);

// The FFmpeg layout of a pixel buffer's format (both NV12 ranges share one);
// AV_PIX_FMT_NONE for formats FFmpeg is not handed.
AVPixelFormat pixelFormat(PixelFormat format);

// FFmpeg writes its own diagnostics to standard error; we report failures
// through our own statuses instead, and garbage from a phone or a damaged
// movie must not flood the terminal. Safe to call from any thread, any
// number of times.
void quietLog();

}  // namespace sorven::ffmpeg
