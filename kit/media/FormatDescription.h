// What the samples of a sample buffer are: video (a codec or a pixel format
// by four-character code, the picture size, for coded video the parameter
// sets and the NAL unit length-prefix size) or audio (the stream
// description and the codec's configuration bytes). Immutable and shared:
// copies are cheap and may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kit/core/Size.h"
#include "kit/media/AudioStreamDescription.h"
#include "kit/media/ByteBuffer.h"
#include "kit/media/ColorDescription.h"
#include "kit/media/PixelBuffer.h"
#include "kit/platform/Result.h"

namespace sorven {

enum class MediaType : std::uint32_t {
    video = fourCharCode("vide"),
    audio = fourCharCode("soun"),
};

namespace VideoCodecType {
inline constexpr std::uint32_t hevc = fourCharCode("hvc1");
inline constexpr std::uint32_t h264 = fourCharCode("avc1");
}  // namespace VideoCodecType

class FormatDescription {
public:
    // Coded video: HEVC parameter sets in the order VPS, SPS, PPS, H.264 in
    // the order SPS, PPS; each unit in the samples is preceded by a
    // big-endian length of `nalUnitHeaderLength` (1, 2 or 4) bytes. A size
    // out of range or another prefix size gives MediaStatus::invalidParameter.
    static Result<FormatDescription> makeVideo(std::uint32_t codecType, Size<std::int32_t> dimensions,
                                               std::vector<ByteBuffer> parameterSets = {}, int nalUnitHeaderLength = 4);
    // Uncompressed video of the buffer's pixel format, size and colour.
    static Result<FormatDescription> forImageBuffer(const PixelBuffer& pixelBuffer);
    // Audio. A sample rate that is not a positive number, no channels (or
    // more than 64), or linear PCM without frame geometry gives
    // MediaStatus::invalidParameter.
    static Result<FormatDescription> makeAudio(const AudioStreamDescription& description, ByteBuffer magicCookie = {});

    MediaType mediaType() const;
    // The codec, pixel format or audio format ID.
    std::uint32_t mediaSubType() const;

    // Video only (zero size for audio).
    Size<std::int32_t> dimensions() const;
    std::size_t parameterSetCount() const;
    // Nothing past the last parameter set.
    std::optional<ByteBuffer> parameterSet(std::size_t index) const;
    int nalUnitHeaderLength() const;
    // Set for descriptions of uncompressed pictures.
    std::optional<ColorDescription> colorDescription() const;

    // Audio only (null for video).
    const AudioStreamDescription* audioStreamDescription() const;
    const ByteBuffer& magicCookie() const;

    friend bool operator==(const FormatDescription& a, const FormatDescription& b);

private:
    struct Data;
    explicit FormatDescription(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
    std::shared_ptr<const Data> data_;
};

}  // namespace sorven
