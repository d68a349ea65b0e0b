// The decoder of H.264 blocks (VideoDecoder with the H.264 unit roles).
#pragma once

#include "kit/media/codecs/VideoDecoder.h"
#include "kit/platform/MainLoop.h"

namespace sorven {

class H264Decoder final : public VideoDecoder {
public:
    explicit H264Decoder(DecompressionSessionFactory sessionFactory = ffmpegDecompressionSessionFactory(),
                         Executor& outputQueue = MainLoop::shared())
        : VideoDecoder(VideoCodecType::h264, std::move(sessionFactory), outputQueue) {}
};

}  // namespace sorven
