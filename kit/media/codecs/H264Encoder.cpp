/*
 * Supplies the H.264 parts of VideoEncoder: the codec type, the Main profile and the parameter-set
 * messages. Session output is passed on to `schedule` with those messages.
 */
#include "kit/media/codecs/H264Encoder.h"

namespace sorven {

namespace {
constexpr const char* h264ParameterSetMessages[] = {
    "CMVideoFormatDescriptionGetH264ParameterSetAtIndex for sps failed with status: ",
    "CMVideoFormatDescriptionGetH264ParameterSetAtIndex for pps failed with status: ",
};
}  // namespace

H264Encoder::H264Encoder(Size<std::int64_t> outputSize, std::int64_t averageBitRate, std::int64_t maxKeyFrameInterval,
                         std::int64_t expectedFrameRate)
    : VideoEncoder(outputSize, averageBitRate, maxKeyFrameInterval, expectedFrameRate, nullptr) {
    // Called here rather than left to the base constructor, where a virtual call would not yet
    // reach this class's override.
    createCompressionSession();
}

void H264Encoder::createCompressionSession() { createSession(VideoCodecType::h264, ProfileLevel::h264MainAutoLevel); }

void H264Encoder::compressionOutputHandler(CodecStatusCode status, std::uint32_t infoFlags,
                                           std::optional<SampleBuffer> sampleBuffer) {
    schedule(status, infoFlags, std::move(sampleBuffer), {h264ParameterSetMessages});
}

}  // namespace sorven
