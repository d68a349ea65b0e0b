/*
 * Binds the shared encoder to HEVC: it picks the codec and profile for a session and passes
 * encoded samples on together with HEVC's own error texts.
 */
#include "kit/media/codecs/HEVCEncoder.h"

namespace sorven {

namespace {
constexpr const char* hevcParameterSetMessages[] = {
    "CMVideoFormatDescriptionGetHEVCParameterSetAtIndex for vps failed with status: ",
    "CMVideoFormatDescriptionGetHEVCParameterSetAtIndex for sps failed with status: ",
    "CMVideoFormatDescriptionGetHEVCParameterSetAtIndex for pps failed with status: ",
};
}  // namespace

HEVCEncoder::HEVCEncoder(Size<std::int64_t> outputSize, std::int64_t averageBitRate, std::int64_t maxKeyFrameInterval,
                         std::int64_t expectedFrameRate, HardwareEncoderFactory hardware, FirstSession firstSession)
    : VideoEncoder(outputSize, averageBitRate, maxKeyFrameInterval, expectedFrameRate, std::move(hardware)) {
    // A virtual call made in a constructor runs this class's createCompressionSession, even when
    // the object is of a derived class. On demand, no session is made here.
    if (firstSession == FirstSession::onDemand)
        deferFirstSession();
    else
        createCompressionSession();
}

void HEVCEncoder::createCompressionSession() { createSession(VideoCodecType::hevc, ProfileLevel::hevcMainAutoLevel); }

void HEVCEncoder::compressionOutputHandler(CodecStatusCode status, std::uint32_t infoFlags,
                                           std::optional<SampleBuffer> sampleBuffer) {
    schedule(status, infoFlags, std::move(sampleBuffer), {hevcParameterSetMessages});
}

}  // namespace sorven
