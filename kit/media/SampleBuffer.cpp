/*
 * Builds samples from a picture or from data, and reads their timing, bytes and audio buffers back
 * out. Both ways of making one finish their checks before filling any field, so a failure yields
 * an error and no half-built sample. A picture sample starts without a data buffer; until one is
 * set, encodedData gives nothing, and mute and audioBufferList report errors.
 */
#include "kit/media/SampleBuffer.h"

#include <string>

#include "kit/core/Log.h"
#include "kit/media/MediaStatus.h"

namespace sorven {

namespace {

class MuteErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "MuteError"; }
    std::string message(int value) const override {
        return value == static_cast<int>(MuteError::noDataBuffer) ? "noDataBuffer"
                                                                  : "MuteError " + std::to_string(value);
    }
};

// With 1024 samples, lists of 0, 1 or 1024 entries pass and a list of 2 does not. The cast would
// turn a negative count into a huge one, so the caller rejects negatives first.
bool countFits(std::size_t count, std::int64_t numSamples) {
    return count == 0 || count == 1 || count == static_cast<std::uint64_t>(numSamples);
}

}  // namespace

const std::error_category& muteErrorCategory() {
    // Error categories compare by address, so every MuteError code has to refer to this single
    // object.
    static const MuteErrorCategory category;
    return category;
}

// The description is made while the buffer is still whole, before it is moved into the sample. The
// timing list gets one entry even when no timing is given, an invalid one, so it is not empty.
Result<SampleBuffer> SampleBuffer::make(PixelBuffer imageBuffer, std::optional<SampleTimingInfo> timing) {
    auto description = FormatDescription::forImageBuffer(imageBuffer);
    if (!description) return description.error();
    SampleBuffer sample;
    sample.imageBuffer_ = std::move(imageBuffer);
    sample.formatDescription_ = std::move(description.value());
    sample.numSamples_ = 1;
    sample.timing_ = {timing.value_or(SampleTimingInfo::invalid())};
    return sample;
}

// The cause of the failure is dropped here; callers that need it use make.
std::optional<SampleBuffer> SampleBuffer::wrap(PixelBuffer imageBuffer, SampleTimingInfo timing) {
    auto sample = make(std::move(imageBuffer), timing);
    if (!sample) {
        Log::error("Error wrapping CVPixelBuffer in CMSampleBuffer");
        return std::nullopt;
    }
    return std::move(sample).value();
}

Result<SampleBuffer> SampleBuffer::make(std::optional<BlockBuffer> dataBuffer,
                                        std::optional<FormatDescription> formatDescription, std::int64_t numSamples,
                                        std::vector<SampleTimingInfo> timing, std::vector<std::size_t> sampleSizes) {
    if (numSamples < 0 || !countFits(timing.size(), numSamples) || !countFits(sampleSizes.size(), numSamples)) {
        return MediaStatus::invalidParameter;
    }
    SampleBuffer sample;
    sample.dataBuffer_ = std::move(dataBuffer);
    sample.formatDescription_ = std::move(formatDescription);
    sample.numSamples_ = numSamples;
    sample.timing_ = std::move(timing);
    sample.sampleSizes_ = std::move(sampleSizes);
    return sample;
}

MediaTime SampleBuffer::presentationTimeStamp() const {
    return timing_.empty() ? MediaTime::invalidTime() : timing_.front().presentationTimeStamp;
}

MediaTime SampleBuffer::decodeTimeStamp() const {
    return timing_.empty() ? MediaTime::invalidTime() : timing_.front().decodeTimeStamp;
}

// The first entry's duration, not a total: 1024 samples sharing one entry of 1/48000 s still give
// 1/48000 s.
MediaTime SampleBuffer::duration() const {
    return timing_.empty() ? MediaTime::invalidTime() : timing_.front().duration;
}

std::optional<ByteBuffer> SampleBuffer::data() const {
    if (!imageBuffer_) return std::nullopt;
    return imageBuffer_->data();
}

std::optional<ByteBuffer> SampleBuffer::encodedData() const {
    if (!dataBuffer_) return std::nullopt;
    return dataBuffer_->contiguousData();
}

std::error_code SampleBuffer::mute() {
    if (!dataBuffer_) return MuteError::noDataBuffer;
    // Swaps in a new zeroed block instead of writing into the old one, which other copies may
    // share. The length stays the same, so the sample count and sizes still fit the data.
    dataBuffer_ = BlockBuffer(ByteBuffer(std::vector<std::uint8_t>(dataBuffer_->dataLength(), 0)));
    return {};
}

Result<AudioBufferList> SampleBuffer::audioBufferList() const {
    const auto* description = formatDescription_ ? formatDescription_->audioStreamDescription() : nullptr;
    if (!description || !dataBuffer_) return MediaStatus::requiredParameterMissing;
    const ByteBuffer bytes = dataBuffer_->contiguousData();
    AudioBufferList list;
    // Compressed audio has no fixed bytes per frame to check against, so all the data goes out as
    // one buffer.
    if (!description->isLinearPCM()) {
        list.buffers.push_back({description->channelsPerFrame, bytes});
        return list;
    }
    const auto frames = static_cast<std::uint64_t>(numSamples_);
    // bytesPerFrame covers all channels when interleaved, but a single channel otherwise. For 1024
    // frames of 16-bit stereo, interleaved gives one buffer of 1024 * 4 = 4096 bytes;
    // non-interleaved gives two of 1024 * 2 = 2048, at offsets 0 and 2048.
    const std::uint64_t channelBuffers = description->isInterleaved() ? 1 : description->channelsPerFrame;
    // This 64-bit product could wrap, but it is used only after the wider check below has shown
    // that the buffers fit in the data.
    const std::uint64_t bufferBytes = frames * description->bytesPerFrame;
    // In 128 bits: a 64-bit sample count times two 32-bit fields cannot wrap.
    const auto needed = static_cast<unsigned __int128>(frames) * description->bytesPerFrame * channelBuffers;
    // Surplus bytes are accepted and left out of the list.
    if (needed > bytes.size()) return MediaStatus::dataTooShort;
    const std::uint32_t channelsPerBuffer = description->isInterleaved() ? description->channelsPerFrame : 1;
    for (std::uint64_t i = 0; i < channelBuffers; ++i) {
        list.buffers.push_back({channelsPerBuffer, bytes.slice(i * bufferBytes, bufferBytes)});
    }
    return list;
}

}  // namespace sorven
