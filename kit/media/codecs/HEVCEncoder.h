// The VideoEncoder for HEVC ('hvc1'), Main profile: FFmpeg's VAAPI encoder
// where a render node offers it, else libx265 with the same settings; key
// frames carry the video, sequence and picture parameter sets.
// The system's one instance is the video router's encoder of the program
// picture for the virtual camera: 1920x1080, 5 Mbit/s, a key frame every
// 30 frames, 30 frames per second. Queues and threads as VideoEncoder.
#pragma once

#include "kit/media/codecs/VideoEncoder.h"

namespace sorven {

class HEVCEncoder : public VideoEncoder {
public:
    // Makes the encoder and, unless `firstSession` says on demand, its first
    // session. `hardware` is asked for a hardware encoder whenever a session
    // opens one (null: libx265 only).
    HEVCEncoder(Size<std::int64_t> outputSize, std::int64_t averageBitRate, std::int64_t maxKeyFrameInterval,
                std::int64_t expectedFrameRate, HardwareEncoderFactory hardware = vaapiEncoderFactory(),
                FirstSession firstSession = FirstSession::now);
    ~HEVCEncoder() override { stopCompression(); }

    void createCompressionSession() override;
    void compressionOutputHandler(CodecStatusCode status, std::uint32_t infoFlags,
                                  std::optional<SampleBuffer> sampleBuffer) override;
};

}  // namespace sorven
