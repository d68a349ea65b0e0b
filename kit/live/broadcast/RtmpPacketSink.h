// Where the RTMP stream's encoders hand their packets, and the loop both use
// to feed their FFmpeg encoder and drain what it made into the sink. Used on
// the stream's queue only, like the encoders.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <functional>

namespace sorven {

// Receives each encoded packet; a negative FFmpeg status stops the encoder's
// call and is returned by it.
using RtmpPacketSink = std::function<int(AVPacket& packet)>;

// Sends `frame` (none: the end of the stream) to `encoder` and hands every
// packet it has ready to `sink`, through `packet`. A negative FFmpeg status
// from the encoder or the sink; 0 once the encoder wants more or has ended.
int encodeIntoSink(AVCodecContext& encoder, AVFrame* frame, AVPacket& packet, const RtmpPacketSink& sink);

}  // namespace sorven
