// The pictures of a movie's first video track, decoded in presentation order,
// with an exact seek: after `seek(t)` the next picture is the one showing at
// t (the last one starting at or before t; the first one when t lies before
// it). Pictures stay FFmpeg frames until their owner converts the ones it
// hands on. A picture whose time does not move past the one before it
// (broken time stamps) is left out, so the order is never ambiguous and every
// loop over the track ends.
//
// Owned by one thread at a time (a reader's or player engine's worker);
// internal to the movie layer.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <system_error>

#include "kit/media/MediaTime.h"
#include "kit/media/assets/MovieDemuxer.h"
#include "kit/media/assets/TrackDecoder.h"
#include "kit/media/ffmpeg/FFmpegHandles.h"

namespace sorven {

struct DecodedPicture {
    ffmpeg::Frame frame;
    MediaTime presentationTime;
    MediaTime duration;
    MediaTime end() const { return presentationTime + duration; }
};

class MovieVideoTrack {
public:
    using Abandon = TrackDecoder::Abandon;
    // A seek this little ahead of the next picture decodes forward instead of
    // going back to a key frame.
    static constexpr std::int64_t forwardWindowMilliseconds = 1000;

    // `demuxer` has its video track selected. `decoderThreads` 0 lets
    // libavcodec choose.
    MovieVideoTrack(std::unique_ptr<MovieDemuxer> demuxer, int decoderThreads);
    ~MovieVideoTrack();
    MovieVideoTrack(const MovieVideoTrack&) = delete;
    MovieVideoTrack& operator=(const MovieVideoTrack&) = delete;

    bool hasDecoder() const { return decoder_.isSupported(); }
    // Opens the decoder (once; again after `stop`).
    std::error_code start() { return decoder_.open(); }
    bool isStarted() const { return decoder_.isOpen(); }
    // Frees the decoder and the pictures it holds; the next read seeks back
    // to where the track stood.
    void stop();

    enum class SeekResult { done, abandoned, failed };
    // Starts the decoder when needed.
    SeekResult seek(const MediaTime& target, const Abandon& abandon = {});

    // The next picture; nothing at the end of the track, when abandoned, or
    // before `start`.
    std::optional<DecodedPicture> next(const Abandon& abandon = {});

    // The first read or seek failure met, if any.
    std::error_code error() const { return error_ ? error_ : decoder_.error(); }
    MediaTime duration() const { return demuxer_->duration(); }

private:
    bool decodeMore(const Abandon& abandon);
    MediaTime frameDuration(const AVFrame& frame) const;
    void handedOn(const DecodedPicture& picture);

    std::unique_ptr<MovieDemuxer> demuxer_;
    TrackDecoder decoder_;
    std::deque<DecodedPicture> pending_;
    // The last picture handed on (or passed over by a seek).
    std::optional<MediaTime> lastStart_;
    std::optional<MediaTime> lastEnd_;
    bool needsSeek_ = false;
    std::error_code error_;
};

}  // namespace sorven
