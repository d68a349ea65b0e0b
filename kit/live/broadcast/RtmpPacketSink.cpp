/*
 * Feeds one frame to an FFmpeg encoder and passes on the packets that result.
 */
#include "kit/live/broadcast/RtmpPacketSink.h"

namespace sorven {

int encodeIntoSink(AVCodecContext& encoder, AVFrame* frame, AVPacket& packet, const RtmpPacketSink& sink) {
    int status = avcodec_send_frame(&encoder, frame);
    if (status < 0 && status != AVERROR_EOF) return status;
    while ((status = avcodec_receive_packet(&encoder, &packet)) >= 0) {
        const int written = sink(packet);
        // Unreferenced before the sink's status is looked at, so a failing sink leaks nothing.
        av_packet_unref(&packet);
        if (written < 0) return written;
    }
    return status == AVERROR(EAGAIN) || status == AVERROR_EOF ? 0 : status;
}

}  // namespace sorven
