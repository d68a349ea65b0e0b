/*
 * Converts between sample buffers and in-memory audio buffers, and reduces audio to two channels.
 * audioBufferFrom picks the PCM or the compressed path by media subtype. pcmFrom copies the
 * samples into a new buffer and drops channels past the second on the way. withMaxTwoChannels
 * builds on that: it runs pcmFrom and then makeSampleBuffer to get a sample buffer back. Failures
 * travel as error codes up to withMaxTwoChannels, which logs them and returns nothing.
 */
#include "kit/media/AudioConversions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "kit/core/Log.h"

namespace sorven {

namespace {

class ConversionErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "AVAudioBufferConversionError"; }
    std::string message(int value) const override {
        // There is no default case; a value outside the enum leaves the switch and gets the
        // numbered text below.
        switch (static_cast<PcmConversionError>(value)) {
            case PcmConversionError::noFormatDesciption: return "noFormatDesciption";
            case PcmConversionError::notPCM: return "notPCM";
            case PcmConversionError::couldNotCreateBuffer: return "couldNotCreateBuffer";
            case PcmConversionError::couldNotCreateAudioFormat: return "couldNotCreateAudioFormat";
        }
        return "AVAudioBufferConversionError " + std::to_string(value);
    }
};

// The pointer refers into the sample buffer's format description, so it is used only while the
// sample buffer is at hand. Null stands for both a missing description and one without audio
// details.
const AudioStreamDescription* streamDescriptionOf(const SampleBuffer& sampleBuffer) {
    const auto& description = sampleBuffer.formatDescription();
    return description ? description->audioStreamDescription() : nullptr;
}

// Copies the first two samples of every frame of interleaved audio.
void copyFirstTwoChannels(std::span<const std::uint8_t> source, std::span<std::uint8_t> destination,
                          std::size_t sourceFrameBytes, std::size_t sampleBytes, std::uint32_t frames) {
    const std::size_t destinationFrameBytes = 2 * sampleBytes;
    // The smallest of the three counts bounds the copy when the source holds less than it claims.
    // Neither divisor can be 0, because pcmFrom returns early when AudioFormat::make rejects an
    // empty frame.
    const std::size_t count =
        std::min<std::size_t>({frames, source.size() / sourceFrameBytes, destination.size() / destinationFrameBytes});
    for (std::size_t frame = 0; frame < count; ++frame) {
        // With six 16-bit channels, the first 4 of each 12 source bytes are copied.
        std::memcpy(destination.data() + frame * destinationFrameBytes, source.data() + frame * sourceFrameBytes,
                    destinationFrameBytes);
    }
}

}  // namespace

const std::error_category& audioBufferConversionErrorCategory() {
    // Error codes compare categories by address, so there has to be a single instance.
    static const ConversionErrorCategory category;
    return category;
}

Result<AudioBuffer> audioBufferFrom(const SampleBuffer& sampleBuffer) {
    const auto& description = sampleBuffer.formatDescription();
    if (!description) return PcmConversionError::noFormatDesciption;
    // The subtype alone decides; a PCM subtype without a stream description still fails in
    // pcmFrom.
    if (description->mediaSubType() == AudioFormatID::linearPCM) {
        auto pcm = pcmFrom(sampleBuffer);
        if (!pcm) return pcm.error();
        return Result<AudioBuffer>(std::in_place, std::in_place_type<PCMAudioBuffer>, std::move(*pcm));
    }
    Log::warning("Audio buffer has subType: " + std::to_string(description->mediaSubType()), true);
    auto compressed = compressedFrom(sampleBuffer);
    if (!compressed) return compressed.error();
    return Result<AudioBuffer>(std::in_place, std::in_place_type<CompressedAudioBuffer>, std::move(*compressed));
}

Result<PCMAudioBuffer> pcmFrom(const SampleBuffer& sampleBuffer) {
    const auto* source = streamDescriptionOf(sampleBuffer);
    if (!source) return PcmConversionError::noFormatDesciption;
    // Frame counts are 32-bit from here on, so a larger count is refused before the cast could cut
    // it off.
    if (sampleBuffer.numSamples() > std::numeric_limits<std::uint32_t>::max()) {
        return PcmConversionError::couldNotCreateBuffer;
    }
    const auto frames = static_cast<std::uint32_t>(sampleBuffer.numSamples());

    AudioStreamDescription limited = *source;
    // Mono stays mono. For non-interleaved audio this is the only change needed, as bytesPerFrame
    // covers one channel there: six channels become two buffers of unchanged frame size.
    limited.channelsPerFrame = std::min<std::uint32_t>(source->channelsPerFrame, 2);
    // Interleaved frames that lose channels get smaller too, so the buffer's
    // frames hold exactly the samples kept.
    const bool dropsInterleavedChannels =
        source->isInterleaved() && source->channelsPerFrame > 2 && source->isLinearPCM();
    std::size_t sampleBytes = 0;
    if (dropsInterleavedChannels) {
        // Taken from the frame size and not from bitsPerChannel, so padding within a sample is
        // kept. Six channels in 12 bytes give 2-byte samples and a new frame of 4 bytes.
        sampleBytes = source->bytesPerFrame / source->channelsPerFrame;
        limited.bytesPerFrame = static_cast<std::uint32_t>(2 * sampleBytes);
        // A framesPerPacket of 0 is counted as 1, so the packet size does not become 0.
        limited.bytesPerPacket = limited.bytesPerFrame * std::max<std::uint32_t>(limited.framesPerPacket, 1);
    }
    const auto format = AudioFormat::make(limited);
    if (!format) return PcmConversionError::couldNotCreateAudioFormat;
    auto pcm = PCMAudioBuffer::make(*format, frames);
    if (!pcm) return PcmConversionError::couldNotCreateBuffer;
    // The length is the full frame count even if the source data turns out shorter; frames not
    // copied stay zero.
    pcm->setFrameLength(frames);

    auto list = sampleBuffer.audioBufferList();
    if (!list) return list.error();
    // An interleaved list has one buffer, so the loop runs once; otherwise it takes the first two
    // channel buffers at most.
    const std::size_t channels = std::min<std::size_t>(list->buffers.size(), limited.channelsPerFrame);
    for (std::size_t i = 0; i < channels && i < pcm->bufferCount(); ++i) {
        const auto& from = list->buffers[i].data;
        auto to = pcm->mutableBuffer(i);
        if (dropsInterleavedChannels) {
            copyFirstTwoChannels(from.span(), to, source->bytesPerFrame, sampleBytes, frames);
        } else {
            const std::size_t count = std::min(from.size(), to.size());
            if (count > 0) std::memcpy(to.data(), from.data(), count);
        }
    }
    return std::move(*pcm);
}

Result<CompressedAudioBuffer> compressedFrom(const SampleBuffer& sampleBuffer) {
    const auto* source = streamDescriptionOf(sampleBuffer);
    if (!source) return PcmConversionError::noFormatDesciption;
    const auto format = AudioFormat::make(*source);
    if (!format) return PcmConversionError::couldNotCreateAudioFormat;
    auto list = sampleBuffer.audioBufferList();
    if (!list) return list.error();
    std::size_t total = 0;
    // The sizes are added up first so that the destination can be made before anything is copied.
    for (const auto& buffer : list->buffers) total += buffer.data.size();
    if (total > std::numeric_limits<std::uint32_t>::max()) return PcmConversionError::couldNotCreateBuffer;
    // The total is passed as the packet size, so the capacity is the total times the number of
    // source buffers. With one source buffer it is exactly the total.
    auto compressed = CompressedAudioBuffer::make(*format, static_cast<std::uint32_t>(list->buffers.size()), total);
    if (!compressed) return PcmConversionError::couldNotCreateBuffer;
    // The new buffer has one data buffer: every source buffer goes into it,
    // one behind the other, never past its end.
    auto to = compressed->mutableData();
    std::size_t offset = 0;
    for (const auto& buffer : list->buffers) {
        const std::size_t count = std::min(buffer.data.size(), to.size() - offset);
        if (count > 0) std::memcpy(to.data() + offset, buffer.data.data(), count);
        offset += count;
    }
    compressed->setPacketCount(static_cast<std::uint32_t>(compressed->bufferCount()));
    // Marks only the copied bytes as used, since the buffer may have room for more.
    compressed->setByteLength(offset);
    return std::move(*compressed);
}

Result<SampleBuffer> makeSampleBuffer(const PCMAudioBuffer& pcmBuffer, MediaTime presentationTimeStamp) {
    auto description = FormatDescription::makeAudio(pcmBuffer.format().streamDescription());
    if (!description) return description.error();
    // The timescale is a whole number, so a rate of 44100.5 becomes 44100. A rate below 1 or too
    // large for 32 bits gives 0.
    const double rate = std::trunc(pcmBuffer.format().sampleRate());
    const std::int32_t timescale =
        rate >= 1 && rate <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(rate) : 0;
    // One timing entry stands for all frames: at 48000 Hz each lasts 1/48000 s, and the time stamp
    // belongs to the first.
    const SampleTimingInfo timing{MediaTime::make(1, timescale), presentationTimeStamp, MediaTime::invalidTime()};
    // Made without data at first; the bytes are attached once they are gathered.
    auto sample = SampleBuffer::make(std::nullopt, std::move(description).value(), pcmBuffer.frameLength(), {timing});
    if (!sample) return sample.error();
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < pcmBuffer.bufferCount(); ++i) {
        const auto buffer = pcmBuffer.buffer(i);
        // Buffers go one behind the other: interleaved audio is copied as it is, otherwise all
        // frames of the first channel come before those of the second.
        bytes.insert(bytes.end(), buffer.begin(), buffer.end());
    }
    sample->setDataBuffer(BlockBuffer(ByteBuffer(std::move(bytes))));
    return sample;
}

std::optional<SampleBuffer> withMaxTwoChannels(const SampleBuffer& sampleBuffer) {
    const auto* description = streamDescriptionOf(sampleBuffer);
    // Audio with up to two channels is returned as it came, whatever its encoding; only larger or
    // undescribed audio goes on to the subtype test.
    if (description && description->channelsPerFrame <= 2) return sampleBuffer;
    const auto& format = sampleBuffer.formatDescription();
    if (format && format->mediaSubType() == AudioFormatID::linearPCM) {
        auto pcm = pcmFrom(sampleBuffer);
        if (!pcm) {
            Log::error("Failed to make AVAudioPCMBuffer from CMSampleBuffer: " + pcm.error().message(), true);
            return std::nullopt;
        }
        // Only the samples, their format and the presentation time reach the new sample buffer.
        auto made = makeSampleBuffer(pcm.value(), sampleBuffer.presentationTimeStamp());
        if (!made) {
            Log::error("Failed to make CMSampleBuffer from AVAudioPCMBuffer: " + made.error().message(), true);
            return std::nullopt;
        }
        return std::move(made).value();
    }
    const std::string subType = format ? std::to_string(format->mediaSubType()) : "nil";
    Log::error("CMSampleBuffer is not linearPCM: " + subType, true);
    return std::nullopt;
}

}  // namespace sorven
