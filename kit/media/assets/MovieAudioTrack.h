// The sound of a movie's first audio track as blocks of linear PCM: 32-bit
// float samples, channels interleaved, at the track's own sample rate and
// channel count (nothing is resampled or remixed). Each block is a sample
// buffer of format 'lpcm' whose samples are the PCM frames: `numSamples`
// frames, one timing entry {1/rate, presentation time of its first frame},
// sample size = bytes per frame. Blocks follow each other without overlap.
//
// Owned by one thread at a time (a reader's or player engine's worker);
// internal to the movie layer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include "kit/media/MediaTime.h"
#include "kit/media/SampleBuffer.h"
#include "kit/media/assets/MovieDemuxer.h"
#include "kit/media/assets/TrackDecoder.h"
#include "kit/media/ffmpeg/FFmpegHandles.h"

namespace sorven {

class MovieAudioTrack {
public:
    static constexpr int maxChannels = 64;
    // Sound decoded before a seek target that primes the decoder.
    static constexpr std::int64_t prerollMilliseconds = 100;

    // `demuxer` has its audio track selected.
    explicit MovieAudioTrack(std::unique_ptr<MovieDemuxer> demuxer);
    ~MovieAudioTrack();
    MovieAudioTrack(const MovieAudioTrack&) = delete;
    MovieAudioTrack& operator=(const MovieAudioTrack&) = delete;

    bool hasDecoder() const { return decoder_.isSupported(); }
    std::error_code start() { return decoder_.open(); }
    bool isStarted() const { return decoder_.isOpen(); }
    void stop();

    // From now on blocks begin at `target`: what lies before it is cut off.
    // False when the demuxer cannot move there.
    bool seek(const MediaTime& target);

    // The next block, cut to end before `end` and before the track's end as
    // the file lays it out; nothing once the track (or the range) is over,
    // or before `start`.
    std::optional<SampleBuffer> next(const MediaTime& end = MediaTime::positiveInfinityTime(),
                                     const TrackDecoder::Abandon& abandon = {});

    std::error_code error() const { return error_ ? error_ : decoder_.error(); }
    MediaTime duration() const { return demuxer_->duration(); }

private:
    // Interleaved float samples of `frame` into `samples`; false when the
    // frame's format cannot be converted.
    bool convert(const AVFrame& frame, std::uint8_t* samples);

    std::unique_ptr<MovieDemuxer> demuxer_;
    TrackDecoder decoder_;
    ffmpeg::Frame frame_;
    ffmpeg::ResampleContext resampler_;
    int resamplerFormat_ = -1;
    int resamplerRate_ = 0;
    AVChannelLayout resamplerLayout_{};
    // Where the next block may begin: the seek target, then the end of the
    // block before.
    std::optional<MediaTime> nextStart_;
    bool ended_ = false;
    std::error_code error_;
};

}  // namespace sorven
