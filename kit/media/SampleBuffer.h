// One unit of media on its way through the system: a decoded or composed
// picture (a pixel buffer), or a block of data (encoded video units, PCM or
// compressed audio), with its format description, its sample count, its
// timing {duration, presentation, decode time} and its attachments.
//
// Ownership: a SampleBuffer is a value whose parts are shared: copies share
// the pixel buffer (so a held sample buffer keeps a pooled picture out of
// its pool, see PixelBufferPool.h), the data blocks and the format
// description. Changing one copy (its timing, attachments or data) leaves
// the others alone. Any thread; one writer per copy.
#pragma once

#include <cstdint>
#include <optional>
#include <system_error>
#include <vector>

#include "kit/media/AudioBufferList.h"
#include "kit/media/BlockBuffer.h"
#include "kit/media/FormatDescription.h"
#include "kit/media/MediaTime.h"
#include "kit/media/PixelBuffer.h"
#include "kit/platform/Result.h"

namespace sorven {

struct SampleTimingInfo {
    MediaTime duration = MediaTime::invalidTime();
    MediaTime presentationTimeStamp = MediaTime::invalidTime();
    MediaTime decodeTimeStamp = MediaTime::invalidTime();

    // Every time invalid: a sample without timing.
    static constexpr SampleTimingInfo invalid() { return {}; }
    friend bool operator==(const SampleTimingInfo&, const SampleTimingInfo&) = default;
};

struct SampleAttachments {
    // The sample is not a sync sample (not a key frame).
    bool notSync = false;
    // Show the picture as soon as it is decoded, whatever its time.
    bool displayImmediately = false;
    friend bool operator==(const SampleAttachments&, const SampleAttachments&) = default;
};

enum class MuteError { noDataBuffer = 1 };
const std::error_category& muteErrorCategory();
inline std::error_code make_error_code(MuteError error) { return {static_cast<int>(error), muteErrorCategory()}; }

}  // namespace sorven

template <>
struct std::is_error_code_enum<sorven::MuteError> : std::true_type {};

namespace sorven {

class SampleBuffer {
public:
    // A picture with the given timing (nothing: invalid timing), its format
    // description made for the buffer. One sample.
    static Result<SampleBuffer> make(PixelBuffer imageBuffer, std::optional<SampleTimingInfo> timing);
    // The same, logging "Error wrapping CVPixelBuffer in CMSampleBuffer" and
    // giving nothing on failure.
    static std::optional<SampleBuffer> wrap(PixelBuffer imageBuffer, SampleTimingInfo timing);
    // Data samples. `timing` holds nothing, one entry for all samples, or
    // one per sample; `sampleSizes` nothing, one size for all, or one per
    // sample. Other counts, or a negative sample count, give
    // MediaStatus::invalidParameter.
    static Result<SampleBuffer> make(std::optional<BlockBuffer> dataBuffer,
                                     std::optional<FormatDescription> formatDescription, std::int64_t numSamples,
                                     std::vector<SampleTimingInfo> timing, std::vector<std::size_t> sampleSizes = {});

    const std::optional<PixelBuffer>& imageBuffer() const { return imageBuffer_; }
    const std::optional<BlockBuffer>& dataBuffer() const { return dataBuffer_; }
    void setDataBuffer(BlockBuffer dataBuffer) { dataBuffer_ = std::move(dataBuffer); }
    const std::optional<FormatDescription>& formatDescription() const { return formatDescription_; }
    std::int64_t numSamples() const { return numSamples_; }
    const std::vector<std::size_t>& sampleSizes() const { return sampleSizes_; }

    const std::vector<SampleTimingInfo>& timing() const { return timing_; }
    // Of the first sample; invalid without timing.
    MediaTime presentationTimeStamp() const;
    MediaTime decodeTimeStamp() const;
    MediaTime duration() const;
    void setTiming(std::vector<SampleTimingInfo> timing) { timing_ = std::move(timing); }

    SampleAttachments& attachments() { return attachments_; }
    const SampleAttachments& attachments() const { return attachments_; }

    // The image buffer's bytes, height times bytes per row, for a packed
    // picture; nothing without one (or for a planar or unreachable one).
    std::optional<ByteBuffer> data() const;
    // All bytes of the data buffer in one piece (split blocks gathered);
    // nothing without a data buffer.
    std::optional<ByteBuffer> encodedData() const;
    // Zeroes every byte of this sample buffer's data; the blocks it shared
    // with other copies are not touched. MuteError::noDataBuffer without
    // data, and then nothing changes.
    std::error_code mute();

    // The audio data as buffers: one for interleaved or compressed audio,
    // one per channel otherwise. MediaStatus::requiredParameterMissing
    // without an audio description or data; MediaStatus::dataTooShort when
    // the data holds fewer bytes than the samples need.
    Result<AudioBufferList> audioBufferList() const;

private:
    SampleBuffer() = default;

    std::optional<PixelBuffer> imageBuffer_;
    std::optional<BlockBuffer> dataBuffer_;
    std::optional<FormatDescription> formatDescription_;
    std::int64_t numSamples_ = 0;
    std::vector<SampleTimingInfo> timing_;
    std::vector<std::size_t> sampleSizes_;
    SampleAttachments attachments_;
};

}  // namespace sorven
