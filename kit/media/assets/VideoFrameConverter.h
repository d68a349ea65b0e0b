// Turns decoded pictures (FFmpeg frames of whatever format the decoder
// produced) into pixel buffers of one requested format, drawn from the
// process's shared pool of that size and format. '420f' from 8-bit 4:2:0
// (the common case) goes through the vectorised loops of Nv12Conversion;
// every other pair through libswscale. Video-range sources are expanded to
// full range for '420f' and 'BGRA'; the buffer's colour description carries
// the source's matrix.
//
// Owned by one thread at a time; internal to the movie layer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "kit/media/PixelBuffer.h"
#include "kit/media/PixelBufferPool.h"
#include "kit/media/ffmpeg/FFmpegHandles.h"

namespace sorven {

class VideoFrameConverter {
public:
    // What happens when the shared pool has no buffer left: drop the picture
    // (live playback, where a leak must show as dropped frames) or make one
    // outside the pool (reading for export, where every frame counts).
    enum class WhenPoolIsEmpty { drop, allocate };

    // Whether pictures can be made in that format: '420f', '420v', 'y420' and
    // 'BGRA'.
    static bool canProduce(std::uint32_t pixelFormat);

    VideoFrameConverter(std::uint32_t pixelFormat, WhenPoolIsEmpty whenEmpty);
    ~VideoFrameConverter();
    VideoFrameConverter(const VideoFrameConverter&) = delete;
    VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;

    // Nothing when no buffer could be had or the frame cannot be converted.
    std::optional<PixelBuffer> convert(const AVFrame& frame);

private:
    std::optional<PixelBuffer> makeBuffer(int width, int height);
    bool convertWithScaler(const AVFrame& frame, const PixelBuffer& buffer);

    const PixelFormat format_;
    const WhenPoolIsEmpty whenEmpty_;
    std::shared_ptr<PixelBufferPool> pool_;
    ffmpeg::ScaleContext scaler_;
    struct ScalerKey {
        int width = 0, height = 0, format = -1, range = -1, space = -1;
        friend bool operator==(const ScalerKey&, const ScalerKey&) = default;
    } scalerKey_;
};

}  // namespace sorven
