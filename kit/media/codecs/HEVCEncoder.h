// The VideoEncoder for HEVC ('hvc1', libx265), Main profile; key frames carry
// the video, sequence and picture parameter sets.
// The system's one instance is the video router's encoder of the program
// picture for the virtual camera: 1920x1080, 5 Mbit/s, a key frame every
// 30 frames, 30 frames per second. Queues and threads as VideoEncoder.
#pragma once

#include "kit/media/codecs/VideoEncoder.h"

namespace sorven {

class HEVCEncoder : public VideoEncoder {
public:
    // Makes the encoder and its first session.
    HEVCEncoder(Size<std::int64_t> outputSize, std::int64_t averageBitRate, std::int64_t maxKeyFrameInterval,
                std::int64_t expectedFrameRate);
    ~HEVCEncoder() override { stopCompression(); }

    void createCompressionSession() override;
    void compressionOutputHandler(CodecStatusCode status, std::uint32_t infoFlags,
                                  std::optional<SampleBuffer> sampleBuffer) override;
};

}  // namespace sorven
