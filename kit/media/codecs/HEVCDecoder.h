// The decoder of HEVC blocks (VideoDecoder with the HEVC unit roles), as the
// phones and the application's camera socket send them.
#pragma once

#include "kit/media/codecs/VideoDecoder.h"
#include "kit/platform/MainLoop.h"

namespace sorven {

class HEVCDecoder final : public VideoDecoder {
public:
    explicit HEVCDecoder(DecompressionSessionFactory sessionFactory = ffmpegDecompressionSessionFactory(),
                         Executor& outputQueue = MainLoop::shared(), Backlog backlog = {})
        : VideoDecoder(VideoCodecType::hevc, std::move(sessionFactory), outputQueue, backlog) {}
};

}  // namespace sorven
