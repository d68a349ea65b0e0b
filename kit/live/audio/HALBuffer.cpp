/*
 * Converts incoming PCM to mono float at the output rate and holds it in a ring between the
 * storing side and the real-time pulling side. `store` checks the format, resamples into
 * `converted_` and hands the result to `append`; `pull` trims the ring to its newest samples, then
 * copies them out or writes silence. Only the pulling side removes samples, so a writer that finds
 * the ring full raises `overflowed_` and leaves the clearing to the next pull.
 */
#include "kit/live/audio/HALBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kit/core/Log.h"
#include "kit/media/AudioConversions.h"
#include "kit/media/ffmpeg/FFmpegHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace sorven {

namespace {

// Room for the newest samples plus what several stores add between two
// pulls; the reader trims to the newest `bufferSamples` before taking.
constexpr std::size_t ringSamples = 4 * HALBuffer::bufferSamples;

// Reads the highest byte first: 0x6C70636D gives "lpcm". Bytes outside printable ASCII become '?',
// which keeps the log line readable.
std::string fourCharText(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

std::string describe(const std::optional<FormatDescription>& description) {
    if (!description) return "nil";
    std::string text = "<FormatDescription '" + fourCharText(description->mediaSubType()) + "'";
    if (const auto* audio = description->audioStreamDescription()) {
        text += ", " + std::to_string(audio->channelsPerFrame) + " ch, " +
                std::to_string(static_cast<long long>(audio->sampleRate)) + " Hz";
    }
    return text + ">";
}

// Gives text such as "2 ch, 48000 Hz, Float32, deinterleaved".
std::string describe(const AudioFormat& format) {
    const auto& d = format.streamDescription();
    std::string kind = (d.formatFlags & AudioFormatFlags::isFloat)           ? "Float"
                       : (d.formatFlags & AudioFormatFlags::isSignedInteger) ? "Int"
                                                                             : "UInt";
    std::string text = std::to_string(d.channelsPerFrame) + " ch, " +
                       std::to_string(static_cast<long long>(d.sampleRate)) + " Hz, " + kind +
                       std::to_string(d.bitsPerChannel);
    if (d.formatFlags & AudioFormatFlags::isBigEndian) text += " big-endian";
    text += format.isInterleaved() ? ", interleaved" : ", deinterleaved";
    return text;
}

// The FFmpeg sample format of packed native-endian PCM; none for what the
// resampler cannot read (big-endian, 24-bit, padded samples).
std::optional<AVSampleFormat> sampleFormatOf(const AudioStreamDescription& d) {
    if (d.formatFlags & AudioFormatFlags::isBigEndian) return std::nullopt;
    // 20-bit samples would divide down to 2 bytes, so the remainder is checked too.
    const std::uint32_t bytes = d.bitsPerChannel / 8;
    if (bytes == 0 || d.bitsPerChannel % 8 != 0) return std::nullopt;
    // A deinterleaved frame counts one channel only: 16-bit stereo has 4 bytes per frame
    // interleaved and 2 deinterleaved. 24-bit samples padded to 4 bytes miss the expected 3 per
    // channel and are refused.
    const std::uint32_t expectedFrame = d.isInterleaved() ? bytes * d.channelsPerFrame : bytes;
    if (d.bytesPerFrame != expectedFrame) return std::nullopt;
    // With one channel both layouts are the same in memory, so mono stays packed.
    const bool planar = !d.isInterleaved() && d.channelsPerFrame > 1;
    AVSampleFormat packed;
    if (d.formatFlags & AudioFormatFlags::isFloat) {
        if (bytes == 4)
            packed = AV_SAMPLE_FMT_FLT;
        else if (bytes == 8)
            packed = AV_SAMPLE_FMT_DBL;
        else
            return std::nullopt;
    } else if (d.formatFlags & AudioFormatFlags::isSignedInteger) {
        if (bytes == 2)
            packed = AV_SAMPLE_FMT_S16;
        else if (bytes == 4)
            packed = AV_SAMPLE_FMT_S32;
        else
            return std::nullopt;
    } else if (bytes == 1) {
        packed = AV_SAMPLE_FMT_U8;
    } else {
        return std::nullopt;
    }
    return planar ? av_get_planar_sample_fmt(packed) : packed;
}

}  // namespace

// A resampler from one input format to 44.1 kHz mono float. Kept while the
// input format stays the same, so its filter state runs on across buffers.
struct HALBuffer::Converter {
    AudioFormat inputFormat;
    ffmpeg::ResampleContext context;

    static std::unique_ptr<Converter> make(const AudioFormat& format) {
        const auto sampleFormat = sampleFormatOf(format.streamDescription());
        const double rate = format.sampleRate();
        // The resampler takes whole-number rates, so 44,100.5 is refused rather than truncated,
        // which would drift. NaN fails the last comparison, as it equals nothing.
        if (!sampleFormat || rate < 1 || rate > 1e6 || rate != std::floor(rate)) return nullptr;
        AVChannelLayout in{};
        // Only the channel count is known here, so the mix to mono assumes FFmpeg's default layout
        // for that count.
        av_channel_layout_default(&in, static_cast<int>(format.channelCount()));
        AVChannelLayout out = AV_CHANNEL_LAYOUT_MONO;
        SwrContext* raw = nullptr;
        const int made = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLT, static_cast<int>(outputSampleRate), &in,
                                             *sampleFormat, static_cast<int>(rate), 0, nullptr);
        av_channel_layout_uninit(&in);
        // Takes hold of the raw pointer before the checks, so the failure return releases it as
        // well.
        ffmpeg::ResampleContext context(raw);
        if (made < 0 || !context || swr_init(context.get()) < 0) return nullptr;
        return std::unique_ptr<Converter>(new Converter{format, std::move(context)});
    }
};

// Rounds up so a fraction of a sample still gets room: 512 frames at 48,000 Hz make 470.4, so 471.
// The negated test also turns a NaN rate into 0, which `store` refuses.
std::uint64_t HALBuffer::outputCapacity(double inputSampleRate, std::uint32_t frames) {
    if (!(inputSampleRate > 0)) return 0;
    return static_cast<std::uint64_t>(std::ceil(outputSampleRate / inputSampleRate * static_cast<double>(frames)));
}

// The scratch area is allocated here so that `pull`, on the real-time thread, needs no allocation.
HALBuffer::HALBuffer() : ring_(ringSamples), scratch_(new float[bufferSamples]()) {}

// Defined here because destroying the converter needs the complete `Converter` type.
HALBuffer::~HALBuffer() = default;

// A buffer that fails at any step is logged and dropped; samples already in the ring stay.
void HALBuffer::store(const SampleBuffer& sampleBuffer) {
    const auto& description = sampleBuffer.formatDescription();
    if (!description || description->mediaSubType() != AudioFormatID::linearPCM) {
        Log::error("Audio not in linearPCM format: " + describe(description), true);
        return;
    }
    auto pcm = pcmFrom(sampleBuffer);
    if (!pcm) {
        Log::error("pcmFrom failed with error: " + pcm.error().message(), true);
        return;
    }
    // A failed `make` leaves no converter, so the next buffer tries again.
    if (!converter_ || !(converter_->inputFormat == pcm->format())) converter_ = Converter::make(pcm->format());
    if (!converter_) {
        Log::error("Failed to create converter from input: " + describe(pcm->format()), true);
        return;
    }
    const std::uint32_t frames = pcm->frameLength();
    if (frames == 0) return;  // no input: nothing to convert (an empty input would flush the resampler)
    const std::uint64_t capacity = outputCapacity(pcm->format().sampleRate(), frames);
    if (capacity == 0 || capacity * sizeof(float) > PCMAudioBuffer::maxBytes) {
        Log::error("Failed to create AVAudioPCMBuffer", true);
        return;
    }
    // Grows but does not shrink, so buffers of a steady size stop allocating.
    if (converted_.size() < capacity) converted_.resize(capacity);

    const std::uint8_t* planes[64] = {};
    const std::size_t planeCount = std::min<std::size_t>(pcm->bufferCount(), 64);
    // The resampler reads one pointer per channel for planar input and only the first for packed
    // input.
    for (std::size_t i = 0; i < planeCount; ++i) planes[i] = pcm->buffer(i).data();
    auto* out = reinterpret_cast<std::uint8_t*>(converted_.data());
    // Can give fewer samples than `capacity`, since the resampler holds some back for its filter;
    // only `made` of them are valid.
    const int made =
        swr_convert(converter_->context.get(), &out, static_cast<int>(capacity), planes, static_cast<int>(frames));
    if (made < 0) {
        Log::error("Failed to get float channel data", true);
        return;
    }
    append(converted_.data(), static_cast<std::size_t>(made));
}

void HALBuffer::append(const float* samples, std::size_t count) {
    // Older samples than the newest `bufferSamples` would be dropped anyway.
    if (count > bufferSamples) {
        // Skips to the tail: of 3,000 samples with room for 2,024, the first 976 are passed over.
        samples += count - bufferSamples;
        count = bufferSamples;
    }
    // A short push means the newest samples were lost while older ones remain. The release store
    // pairs with the exchange in `dropOlderThanNewest`.
    if (ring_.push(samples, count) < count) overflowed_.store(true, std::memory_order_release);
}

// Runs on the pulling side only, since it takes from the ring and uses `scratch_`.
void HALBuffer::dropOlderThanNewest() noexcept {
    if (overflowed_.exchange(false, std::memory_order_acq_rel)) {
        // The writer could not store its newest samples: what is here is
        // older still.
        ring_.drain();
        return;
    }
    // Removes the excess in pieces that fit `scratch_`: from 6,000 samples it pops 2,024, then
    // 1,952, leaving 2,024. Samples stored meanwhile are left for the next pull.
    for (std::size_t extra = ring_.readAvailable(); extra > bufferSamples;) {
        const std::size_t now = std::min(extra - bufferSamples, bufferSamples);
        const std::size_t popped = ring_.pop(scratch_.get(), now);
        if (popped == 0) break;
        extra -= popped;
    }
}

// Gives a whole request or pure silence, not a mix of both. After a short pull it stays silent
// until a reserve has built up. `frameCount` must not exceed `bufferSamples`, the size of
// `scratch_`.
void HALBuffer::pull(std::uint32_t frameCount, std::span<AudioOutputBuffer> buffers) noexcept {
    dropOlderThanNewest();
    const std::uint64_t bytes = std::uint64_t{frameCount} * sizeof(float);
    // Resuming as soon as one request's worth is back would leave nothing in
    // reserve: the next store a little late would be another cycle of silence.
    const std::size_t needed =
        refilling_ ? std::min<std::size_t>((1 + reserveRequests) * std::size_t{frameCount}, bufferSamples) : 0;
    // The reserve is capped at `bufferSamples` because trimming keeps no more than that; a larger
    // demand could go on being silence.
    if (const std::size_t available = ring_.readAvailable(); available < frameCount || available < needed) {
        if (frameCount > 0) {
            shortPulls_.fetch_add(1, std::memory_order_relaxed);
            refilling_ = true;
        }
        // Silence rather than whatever the buffers held from the last cycle.
        for (auto& buffer : buffers) {
            const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, buffer.capacity));
            if (size > 0) std::memset(buffer.data, 0, size);
            // Silence is reported with its size too, so the caller counts it as played.
            buffer.size = size;
        }
        return;
    }
    // A request for zero frames proves nothing about the reserve, so it does not end the refill.
    if (frameCount > 0) refilling_ = false;
    const std::size_t taken = ring_.pop(scratch_.get(), frameCount);
    const std::uint64_t takenBytes = std::uint64_t{taken} * sizeof(float);
    // Every buffer receives the same samples, each cut to its own capacity.
    for (auto& buffer : buffers) {
        const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(takenBytes, buffer.capacity));
        if (size > 0) std::memcpy(buffer.data, scratch_.get(), size);
        buffer.size = size;
    }
}

// Reports 0 after an overflow because the next pull will discard what the ring holds. Otherwise it
// counts no more than trimming would keep.
std::size_t HALBuffer::bufferedByteCount() const noexcept {
    if (overflowed_.load(std::memory_order_acquire)) return 0;
    return std::min(ring_.readAvailable(), bufferSamples) * sizeof(float);
}

}  // namespace sorven
