// The decoder of H.264 blocks (VideoDecoder with the H.264 unit roles).
#pragma once

#include "kit/media/codecs/VideoDecoder.h"

namespace sorven {

class H264Decoder final : public VideoDecoder {
public:
    H264Decoder(DecompressionSessionFactory sessionFactory, Executor& outputQueue)
        : VideoDecoder(VideoCodecType::h264, std::move(sessionFactory), outputQueue) {}
};

}  // namespace sorven
