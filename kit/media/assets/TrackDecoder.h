// The decode loop shared by the video and sound tracks of a movie: packets of
// the demuxer's selected track go into a libavcodec decoder and frames come
// out, until the track is drained. Corrupt data never stalls it: a packet the
// decoder refuses is skipped (giving up after `maxConsecutiveErrors` in a row)
// and a read failure ends the track early, recorded in `error()`.
//
// Owned by one thread at a time; internal to the movie layer.
#pragma once

#include <functional>
#include <system_error>

#include "kit/media/assets/MovieDemuxer.h"
#include "kit/media/ffmpeg/FFmpegHandles.h"

namespace sorven {

class TrackDecoder {
public:
    static constexpr int maxConsecutiveErrors = 64;
    static constexpr std::int64_t maxPixels = 8192LL * 8192LL;

    // Tells a long decode to give up (a newer request, the owner going away).
    using Abandon = std::function<bool()>;

    // `demuxer` (with a track selected) outlives the decoder. `threads` 0
    // lets libavcodec choose.
    TrackDecoder(MovieDemuxer& demuxer, int threads);
    ~TrackDecoder();
    TrackDecoder(const TrackDecoder&) = delete;
    TrackDecoder& operator=(const TrackDecoder&) = delete;

    // Whether libavcodec has a decoder for the track at all.
    bool isSupported() const;
    // Opens the decoder (nothing when open); an error when it cannot be.
    std::error_code open();
    void close();
    bool isOpen() const { return context_ != nullptr; }
    // Forgets what is buffered, after the demuxer moved.
    void flush();

    enum class Result { frame, end, abandoned };
    // The next decoded frame into `frame`.
    Result receive(AVFrame* frame, const Abandon& abandon = {});
    bool isDrained() const { return drained_; }

    // The first read failure met (not the end of the file), if any.
    std::error_code error() const { return error_; }
    const AVCodecContext* context() const { return context_.get(); }

private:
    MovieDemuxer& demuxer_;
    const int threads_;
    ffmpeg::CodecContext context_;
    ffmpeg::Packet packet_;
    bool demuxerDrained_ = false;
    bool flushSent_ = false;
    bool drained_ = false;
    std::error_code error_;
};

}  // namespace sorven
