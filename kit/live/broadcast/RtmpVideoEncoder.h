// The video half of the RTMP stream: program pictures into H.264 with
// libx264 at the stream's settings. '420f' pictures of the output size go to
// the encoder without a copy of ours; other sizes and formats are scaled and
// converted first. Owned by the stream's queue and used only there.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kit/live/broadcast/RtmpPacketSink.h"
#include "kit/live/broadcast/RtmpVideoSettings.h"
#include "kit/media/PixelBuffer.h"
#include "kit/media/ffmpeg/FFmpegHandles.h"

namespace sorven {

class RtmpVideoEncoder {
public:
    // Milliseconds: the stream's time base, FLV's own.
    static constexpr AVRational timeBase{1, 1000};

    // Nothing, with the reason in `error`, when libx264 cannot be opened.
    static std::unique_ptr<RtmpVideoEncoder> make(const RtmpVideoSettings& settings, std::string& error);
    ~RtmpVideoEncoder();

    const AVCodecContext& context() const { return *context_; }

    // A negative FFmpeg status on failure; 0 when the picture was taken (or
    // skipped because its format cannot be converted, which is logged).
    int encode(const PixelBuffer& picture, std::int64_t ptsMilliseconds, const RtmpPacketSink& sink);
    int flush(const RtmpPacketSink& sink);

private:
    RtmpVideoEncoder() = default;
    int send(AVFrame* frame, const RtmpPacketSink& sink);
    // The picture as a frame the encoder takes: wrapped when it already is
    // one, converted into `scaled_` otherwise; nothing when impossible.
    ffmpeg::Frame frameFor(const PixelBuffer& picture);

    ffmpeg::CodecContext context_;
    ffmpeg::Packet packet_;
    ffmpeg::Frame scaled_;
    ffmpeg::ScaleContext scaler_;
    int scalerSource_[3] = {-1, 0, 0};
};

}  // namespace sorven
