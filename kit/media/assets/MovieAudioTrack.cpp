/*
 * Turns decoded audio frames into blocks of interleaved float PCM, each trimmed to the range the
 * caller asks for. A call to next() pulls frames from the decoder, places each on the sample grid
 * of its own rate, cuts it against nextStart_ and the end, then converts and wraps it. Position
 * passes between calls in nextStart_: seek() sets it and each returned block advances it. Once
 * ended_ is set, by the track's end or by the end of a requested range, next() returns nothing
 * until seek() clears it.
 */
#include "kit/media/assets/MovieAudioTrack.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kit/media/AudioStreamDescription.h"
#include "kit/media/FormatDescription.h"
#include "kit/media/assets/FFmpegError.h"
#include "kit/media/assets/StreamTime.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace sorven {

namespace {
// The index, in samples at `rate`, of the first sample at or after `time`.
std::int64_t sampleAtOrAfter(const MediaTime& time, int rate) {
    // Rounding up keeps a sample that starts before `time` out: 1/1000 s at 44100 is 44.1, so
    // sample 45. The min/max flag passes INT64_MIN and INT64_MAX through unscaled.
    return av_rescale_rnd(time.value, rate, time.timescale,
                          static_cast<AVRounding>(AV_ROUND_UP | AV_ROUND_PASS_MINMAX));
}
}  // namespace

// The decoder is built from *demuxer_, so the demuxer must not be null and its member must stay
// declared before decoder_.
MovieAudioTrack::MovieAudioTrack(std::unique_ptr<MovieDemuxer> demuxer)
    : demuxer_(std::move(demuxer)), decoder_(*demuxer_, 1), frame_(ffmpeg::makeFrame()) {}

MovieAudioTrack::~MovieAudioTrack() { av_channel_layout_uninit(&resamplerLayout_); }

// nextStart_ and ended_ survive a stop, so a track that has ended still needs a seek() after being
// started again.
void MovieAudioTrack::stop() {
    decoder_.close();
    resampler_.reset();
    resamplerFormat_ = -1;
}

bool MovieAudioTrack::seek(const MediaTime& target) {
    if (!target.isNumeric()) return false;
    const MediaTime preroll = MediaTime::make(prerollMilliseconds, 1000);
    // A target of 5 s moves the demuxer to 4.9 s, and one of 0.05 s to zero rather than to a
    // negative time.
    const MediaTime from = target > preroll ? target - preroll : MediaTime::zero();
    if (int status = demuxer_->seek(from); status < 0) {
        error_ = ffmpegError(status);
        return false;
    }
    decoder_.flush();
    // This is the target itself, not the preroll point: next() decodes the preroll and cuts it off
    // against this time.
    nextStart_ = target;
    ended_ = false;
    return true;
}

bool MovieAudioTrack::convert(const AVFrame& frame, std::uint8_t* samples) {
    const int channels = frame.ch_layout.nb_channels;
    // Packed float is already the output layout, so a copy of 4 bytes per sample and channel is
    // enough.
    if (frame.format == AV_SAMPLE_FMT_FLT) {
        std::memcpy(samples, frame.extended_data[0], static_cast<std::size_t>(frame.nb_samples) * channels * 4);
        return true;
    }
    // The resampler is kept while format, rate and layout stay the same. It is emptied before the
    // rebuild, so a failure part-way leaves it null and the next frame that needs it tries again.
    if (!resampler_ || resamplerFormat_ != frame.format || resamplerRate_ != frame.sample_rate ||
        av_channel_layout_compare(&resamplerLayout_, &frame.ch_layout) != 0) {
        resampler_.reset();
        av_channel_layout_uninit(&resamplerLayout_);
        if (av_channel_layout_copy(&resamplerLayout_, &frame.ch_layout) < 0) return false;
        SwrContext* raw = nullptr;
        // Rate and layout are equal on both sides; only the sample format and its planar or packed
        // arrangement change.
        if (swr_alloc_set_opts2(&raw, &resamplerLayout_, AV_SAMPLE_FMT_FLT, frame.sample_rate, &resamplerLayout_,
                                static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr) < 0)
            return false;
        ffmpeg::ResampleContext resampler(raw);
        if (swr_init(resampler.get()) < 0) return false;
        resampler_ = std::move(resampler);
        resamplerFormat_ = frame.format;
        resamplerRate_ = frame.sample_rate;
    }
    std::uint8_t* out[] = {samples};
    const int converted = swr_convert(resampler_.get(), out, frame.nb_samples,
                                      const_cast<const std::uint8_t**>(frame.extended_data), frame.nb_samples);
    // With equal rates nothing is held back for the next call, so any other count is a failure.
    return converted == frame.nb_samples;
}

std::optional<SampleBuffer> MovieAudioTrack::next(const MediaTime& rangeEnd, const TrackDecoder::Abandon& abandon) {
    if (!decoder_.isOpen() || ended_ || !frame_) return std::nullopt;
    // The encoder's padding after the track's end is not sound.
    const MediaTime trackEnd = demuxer_->trackEnd();
    const MediaTime end = trackEnd < rangeEnd ? trackEnd : rangeEnd;
    while (true) {
        av_frame_unref(frame_.get());
        const auto result = decoder_.receive(frame_.get(), abandon);
        if (result != TrackDecoder::Result::frame) {
            // Only a true end is latched; after an abandoned or failed receive a later call may
            // try again.
            if (result == TrackDecoder::Result::end) ended_ = true;
            return std::nullopt;
        }
        const AVFrame& frame = *frame_;
        const int rate = frame.sample_rate;
        const int channels = frame.ch_layout.nb_channels;
        const std::int64_t count = frame.nb_samples;
        if (rate <= 0 || channels <= 0 || channels > maxChannels || count <= 0) continue;

        const MediaTime stamp = ffmpeg::mediaTime(frame.best_effort_timestamp, demuxer_->timeBase());
        std::int64_t first = 0;
        if (stamp.isNumeric())
            first = av_rescale_rnd(stamp.value, rate, stamp.timescale,
                                   static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
        else if (nextStart_)
            first = sampleAtOrAfter(*nextStart_, rate);
        // Samples [keepFrom, keepTo) of the block are kept: nothing before
        // where the last block ended (or the seek target), nothing at or
        // after `end`.
        std::int64_t keepFrom = 0;
        // With first = 1000, nextStart_ at sample 1200 and 1024 samples, keepFrom is 200. A block
        // that starts after nextStart_ clamps to 0 and keeps its own time, so a gap in the track
        // stays a gap.
        if (nextStart_) keepFrom = std::clamp<std::int64_t>(sampleAtOrAfter(*nextStart_, rate) - first, 0, count);
        std::int64_t keepTo = count;
        if (!end.isPositiveInfinity()) {
            if (!end.isNumeric()) {
                ended_ = true;
                return std::nullopt;
            }
            keepTo = std::clamp<std::int64_t>(sampleAtOrAfter(end, rate) - first, 0, count);
            // The block starts at or after `end`, so later ones are not wanted either.
            if (keepTo == 0) {
                ended_ = true;
                return std::nullopt;
            }
        }
        // The whole block lies before nextStart_, as preroll does; it had to be decoded but is not
        // returned.
        if (keepTo <= keepFrom) continue;

        const std::size_t bytesPerFrame = static_cast<std::size_t>(channels) * 4;
        std::vector<std::uint8_t> samples(static_cast<std::size_t>(count) * bytesPerFrame);
        if (!convert(frame, samples.data())) continue;
        const ByteBuffer block = ByteBuffer(std::move(samples))
                                     .slice(static_cast<std::size_t>(keepFrom) * bytesPerFrame,
                                            static_cast<std::size_t>(keepTo - keepFrom) * bytesPerFrame);
        auto format = FormatDescription::makeAudio(AudioStreamDescription::float32(rate, channels, true));
        if (!format) continue;
        const MediaTime start = MediaTime::make(first + keepFrom, rate);
        auto buffer = SampleBuffer::make(BlockBuffer(block), *format, keepTo - keepFrom,
                                         {SampleTimingInfo{MediaTime::make(1, rate), start, MediaTime::invalidTime()}},
                                         {bytesPerFrame});
        if (!buffer) continue;
        // Advanced only once the buffer exists, so a skipped block does not move the position. In
        // units of 1/rate the time converts back to exactly this sample at the same rate.
        nextStart_ = MediaTime::make(first + keepTo, rate);
        if (keepTo < count) ended_ = true;
        return std::move(*buffer);
    }
}

}  // namespace sorven
