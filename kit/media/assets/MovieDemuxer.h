// One movie file opened with FFmpeg's demuxer, reading the packets of one of
// its tracks. Movies come from the library and from imports, so opening is
// bounded and confined: only the MPEG-4/QuickTime demuxer and the "file"
// protocol are allowed (no playlists or references that would make FFmpeg
// open other files or addresses), probing reads at most `probeBytes`, and a
// file declaring more than `maxStreams` streams is refused. Only a regular
// file is opened, without blocking (RegularMovieFile.h).
//
// Owned by one thread at a time (the worker of a reader or player engine);
// internal to the movie layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "kit/media/MediaTime.h"
#include "kit/media/ffmpeg/FFmpegHandles.h"
#include "kit/platform/Result.h"

namespace sorven {

enum class TrackKind { video, audio };

class MovieDemuxer {
public:
    static constexpr std::int64_t probeBytes = 5'000'000;
    static constexpr std::int64_t analyzeMicroseconds = 5'000'000;
    static constexpr unsigned maxStreams = 32;

    // Opens the file. `abort`, when given, makes blocking reads give up once
    // it is set (the owner is going away). An error when the file cannot be
    // read, is not an accepted container or holds neither video nor sound.
    static Result<std::unique_ptr<MovieDemuxer>> open(const std::filesystem::path& path,
                                                      const std::atomic<bool>* abort = nullptr);

    ~MovieDemuxer();
    MovieDemuxer(const MovieDemuxer&) = delete;
    MovieDemuxer& operator=(const MovieDemuxer&) = delete;

    // Whether the file has a track of the kind (the first one counts; cover
    // pictures are not video).
    bool hasTrack(TrackKind kind) const { return firstStream(kind) >= 0; }
    // Reads only the first track of that kind from now on; false when there
    // is none.
    bool selectTrack(TrackKind kind);

    // The selected track.
    const AVStream* stream() const { return stream_; }
    AVRational timeBase() const { return stream_->time_base; }
    // The movie's length as its header gives it; indefinite when unknown.
    MediaTime duration() const;
    // Where the selected track ends as the file lays it out (an edit list
    // can end it before its last packet does); +infinity when unknown.
    MediaTime trackEnd() const;

    // The next packet of the selected track: 0, AVERROR_EOF at the end, or
    // another negative status for a read failure.
    int read(AVPacket* packet);
    // Moves to the key frame at or before `target` (the file's first one when
    // none is); 0 or a negative status.
    int seek(const MediaTime& target);

private:
    explicit MovieDemuxer(ffmpeg::FormatContext context) : context_(std::move(context)) {}
    int firstStream(TrackKind kind) const;

    ffmpeg::FormatContext context_;
    AVStream* stream_ = nullptr;
};

}  // namespace sorven
