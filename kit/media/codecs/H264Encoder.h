// The VideoEncoder for H.264 ('avc1', libx264, no hardware attempt), Main
// profile; key frames carry the sequence and picture parameter sets. Nothing
// in the system uses it.
// Queues and threads as VideoEncoder.
#pragma once

#include "kit/media/codecs/VideoEncoder.h"

namespace sorven {

class H264Encoder : public VideoEncoder {
public:
    // Makes the encoder and its first session.
    H264Encoder(Size<std::int64_t> outputSize, std::int64_t averageBitRate, std::int64_t maxKeyFrameInterval,
                std::int64_t expectedFrameRate);
    ~H264Encoder() override { stopCompression(); }

    void createCompressionSession() override;
    void compressionOutputHandler(CodecStatusCode status, std::uint32_t infoFlags,
                                  std::optional<SampleBuffer> sampleBuffer) override;
};

}  // namespace sorven
