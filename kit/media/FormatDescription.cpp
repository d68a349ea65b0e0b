/*
 * Describes media samples by filling a record once and sharing it afterwards. Each factory makes a
 * new Data, sets the fields its kind of media needs and passes it to the private constructor,
 * which keeps it as a pointer to const. The accessors only read that record, so copies of a
 * description report the same values.
 */
#include "kit/media/FormatDescription.h"

#include <cmath>

#include "kit/media/MediaStatus.h"

namespace sorven {

// One record serves video and audio. A factory leaves alone what does not apply, so these defaults
// are what the accessors report then: audio has a NAL header length of 0, for example. The video
// factories rely on mediaType starting as video.
struct FormatDescription::Data {
    MediaType mediaType = MediaType::video;
    std::uint32_t subType = 0;
    Size<std::int32_t> dimensions;
    std::vector<ByteBuffer> parameterSets;
    int nalUnitHeaderLength = 0;
    std::optional<ColorDescription> color;
    std::optional<AudioStreamDescription> audio;
    ByteBuffer magicCookie;

    friend bool operator==(const Data&, const Data&) = default;
};

Result<FormatDescription> FormatDescription::makeVideo(std::uint32_t codecType, Size<std::int32_t> dimensions,
                                                       std::vector<ByteBuffer> parameterSets, int nalUnitHeaderLength) {
    // Both sides must lie between 1 and PixelBuffer::maxDimension. A prefix of 3 bytes is refused
    // although it lies between accepted sizes.
    if (dimensions.width <= 0 || dimensions.height <= 0 || dimensions.width > PixelBuffer::maxDimension ||
        dimensions.height > PixelBuffer::maxDimension ||
        (nalUnitHeaderLength != 1 && nalUnitHeaderLength != 2 && nalUnitHeaderLength != 4)) {
        return MediaStatus::invalidParameter;
    }
    auto data = std::make_shared<Data>();
    data->subType = codecType;
    data->dimensions = dimensions;
    data->parameterSets = std::move(parameterSets);
    data->nalUnitHeaderLength = nalUnitHeaderLength;
    return FormatDescription(std::move(data));
}

Result<FormatDescription> FormatDescription::forImageBuffer(const PixelBuffer& pixelBuffer) {
    auto data = std::make_shared<Data>();
    data->subType = pixelBuffer.pixelFormatType();
    data->dimensions = {pixelBuffer.width(), pixelBuffer.height()};
    data->color = pixelBuffer.colorDescription();
    return FormatDescription(std::move(data));
}

Result<FormatDescription> FormatDescription::makeAudio(const AudioStreamDescription& description,
                                                       ByteBuffer magicCookie) {
    // Infinity would pass the comparison with 0 alone, hence the separate test.
    const bool rateOk = std::isfinite(description.sampleRate) && description.sampleRate > 0;
    const bool channelsOk = description.channelsPerFrame > 0 && description.channelsPerFrame <= 64;
    // Other formats pass with both values at 0; only linear PCM needs them.
    const bool pcmOk = !description.isLinearPCM() || (description.bytesPerFrame > 0 && description.bitsPerChannel > 0);
    if (!rateOk || !channelsOk || !pcmOk) return MediaStatus::invalidParameter;
    auto data = std::make_shared<Data>();
    data->mediaType = MediaType::audio;
    data->subType = description.formatID;
    data->audio = description;
    data->magicCookie = std::move(magicCookie);
    return FormatDescription(std::move(data));
}

MediaType FormatDescription::mediaType() const { return data_->mediaType; }
std::uint32_t FormatDescription::mediaSubType() const { return data_->subType; }
Size<std::int32_t> FormatDescription::dimensions() const { return data_->dimensions; }
std::size_t FormatDescription::parameterSetCount() const { return data_->parameterSets.size(); }

std::optional<ByteBuffer> FormatDescription::parameterSet(std::size_t index) const {
    if (index >= data_->parameterSets.size()) return std::nullopt;
    return data_->parameterSets[index];
}

int FormatDescription::nalUnitHeaderLength() const { return data_->nalUnitHeaderLength; }
std::optional<ColorDescription> FormatDescription::colorDescription() const { return data_->color; }

// The pointer leads into the shared record, so it stays valid only while some copy of this
// description lives.
const AudioStreamDescription* FormatDescription::audioStreamDescription() const {
    return data_->audio ? &*data_->audio : nullptr;
}

const ByteBuffer& FormatDescription::magicCookie() const { return data_->magicCookie; }

bool operator==(const FormatDescription& a, const FormatDescription& b) {
    // Copies share one record and match by pointer at once; separately built descriptions are
    // compared field by field.
    return a.data_ == b.data_ || *a.data_ == *b.data_;
}

}  // namespace sorven
