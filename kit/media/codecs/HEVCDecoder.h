// The decoder of HEVC blocks (VideoDecoder with the HEVC unit roles), as the
// phones and the application's camera socket send them.
#pragma once

#include "kit/media/codecs/VideoDecoder.h"

namespace sorven {

class HEVCDecoder final : public VideoDecoder {
public:
    HEVCDecoder(DecompressionSessionFactory sessionFactory, Executor& outputQueue, Backlog backlog = {})
        : VideoDecoder(VideoCodecType::hevc, std::move(sessionFactory), outputQueue, backlog) {}
};

}  // namespace sorven
