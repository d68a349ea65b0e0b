// Conversions between audio sample buffers and audio buffers, as the audio
// router (microphone to virtual microphone), the recorders and the asset
// reader use them. Stateless; any thread.
#pragma once

#include <optional>
#include <system_error>

#include "kit/media/AudioBuffer.h"
#include "kit/media/MediaTime.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/Result.h"

namespace sorven {

// `notPCM` is declared for callers but no conversion produces it.
enum class PcmConversionError {
    noFormatDesciption = 1,
    notPCM,
    couldNotCreateBuffer,
    couldNotCreateAudioFormat,
};

const std::error_category& audioBufferConversionErrorCategory();
inline std::error_code make_error_code(PcmConversionError error) {
    return {static_cast<int>(error), audioBufferConversionErrorCategory()};
}

}  // namespace sorven

template <>
struct std::is_error_code_enum<sorven::PcmConversionError> : std::true_type {};

namespace sorven {

// Linear PCM through `pcmFrom`; any other format (logged once per format as
// "Audio buffer has subType: " and the format ID in decimal) through
// `compressedFrom`. noFormatDesciption without a format description.
Result<AudioBuffer> audioBufferFrom(const SampleBuffer& sampleBuffer);

// The frames of a linear PCM sample buffer in a PCM buffer of at most two
// channels: the first two channel buffers of non-interleaved audio, the
// first two samples of every frame of interleaved audio. Errors:
// noFormatDesciption, couldNotCreateAudioFormat, couldNotCreateBuffer, or
// the sample buffer's own (MediaStatus) when its data does not fit its
// description.
Result<PCMAudioBuffer> pcmFrom(const SampleBuffer& sampleBuffer);

// The bytes of a compressed audio sample buffer, all its buffers one after
// another, as one packet whose length is the source's byte count.
Result<CompressedAudioBuffer> compressedFrom(const SampleBuffer& sampleBuffer);

// An audio sample buffer holding a copy of the PCM buffer's frames: one
// timing entry of one sample's duration (1 over the sample rate truncated)
// at `presentationTimeStamp`, no decode time.
Result<SampleBuffer> makeSampleBuffer(const PCMAudioBuffer& pcmBuffer, MediaTime presentationTimeStamp);

// The sample buffer itself when it has at most two channels; linear PCM of
// more channels converted to two at the same presentation time; nothing for
// other audio (each failure logged once per text).
std::optional<SampleBuffer> withMaxTwoChannels(const SampleBuffer& sampleBuffer);

}  // namespace sorven
