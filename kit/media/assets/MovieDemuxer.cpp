/*
 * Opens an MPEG-4 family file through FFmpeg under fixed limits and hands out the packets of one
 * selected stream. open() leaves no track selected; selectTrack() sets stream_, which timeBase()
 * dereferences and seek() requires. duration() also works without a selection, while trackEnd()
 * then answers infinity. The FFmpeg context owns the streams, so stream_ is a borrowed pointer
 * that lives as long as the demuxer.
 */
#include "kit/media/assets/MovieDemuxer.h"

#include "kit/media/assets/FFmpegError.h"
#include "kit/media/assets/RegularMovieFile.h"
#include "kit/media/assets/StreamTime.h"
#include "kit/media/ffmpeg/FFmpegFrames.h"

extern "C" {
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace sorven {

namespace {
// The MPEG-4 family, which is what recordings and exports are written as.
constexpr const char* acceptedFormats = "mov,mp4,m4a,3gp,3g2,mj2";

// FFmpeg polls this during blocking input and gives up on a nonzero answer. Relaxed order is
// enough for a lone flag that publishes no other data.
int interrupted(void* opaque) {
    const auto* abort = static_cast<const std::atomic<bool>*>(opaque);
    return abort && abort->load(std::memory_order_relaxed) ? 1 : 0;
}
}  // namespace

Result<std::unique_ptr<MovieDemuxer>> MovieDemuxer::open(const std::filesystem::path& path,
                                                         const std::atomic<bool>* abort) {
    ffmpeg::quietLog();
    const auto file = RegularMovieFile::open(path);
    if (!file) return file.error();
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return ffmpegError(AVERROR(ENOMEM));
    // The limits go on the context before it is opened, because opening already probes the data
    // and creates streams.
    raw->probesize = probeBytes;
    raw->max_analyze_duration = analyzeMicroseconds;
    raw->max_streams = static_cast<int>(maxStreams);
    raw->format_whitelist = av_strdup(acceptedFormats);
    raw->protocol_whitelist = av_strdup("file");
    // The context keeps this pointer for later reads too, so the flag must outlive the demuxer.
    // The const_cast only fits the callback's void*; the flag is never written through it.
    raw->interrupt_callback = AVIOInterruptCB{&interrupted, const_cast<std::atomic<bool>*>(abort)};
    // Never follow references to other files ("dref" atoms), whatever the
    // default becomes.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "enable_drefs", "0", 0);
    // avformat_open_input frees the context on failure.
    const int status = avformat_open_input(&raw, file->url().c_str(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (status < 0) return ffmpegError(status);
    // The demuxer owns the context from here on, so the error return below closes the file as
    // well.
    std::unique_ptr<MovieDemuxer> demuxer(new MovieDemuxer(ffmpeg::FormatContext(raw)));
    if (!demuxer->hasTrack(TrackKind::video) && !demuxer->hasTrack(TrackKind::audio))
        return ffmpegError(AVERROR_STREAM_NOT_FOUND);
    return demuxer;
}

MovieDemuxer::~MovieDemuxer() = default;

int MovieDemuxer::firstStream(TrackKind kind) const {
    const AVMediaType wanted = kind == TrackKind::video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        const AVStream* stream = context_->streams[i];
        if (stream->codecpar->codec_type != wanted) continue;
        // Cover art appears as a video stream of its own: with a cover at index 0 and the film at
        // 1, the answer is 1.
        if (kind == TrackKind::video && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        // Times are scaled by this fraction later, so a stream with a zero or negative time base
        // is passed over.
        if (stream->time_base.num <= 0 || stream->time_base.den <= 0) continue;
        return static_cast<int>(i);
    }
    return -1;
}

bool MovieDemuxer::selectTrack(TrackKind kind) {
    const int index = firstStream(kind);
    // Returns before any stream is touched, so an earlier selection stays in force.
    if (index < 0) return false;
    // Discarding lets FFmpeg skip the other tracks' data. The chosen one is set back to the
    // default because an earlier selection may have discarded it.
    for (unsigned i = 0; i < context_->nb_streams; ++i)
        context_->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    stream_ = context_->streams[index];
    return true;
}

MediaTime MovieDemuxer::duration() const {
    if (context_->duration > 0) return ffmpeg::mediaTime(context_->duration, AVRational{1, AV_TIME_BASE});
    if (stream_ && stream_->duration > 0) return ffmpeg::mediaTime(stream_->duration, stream_->time_base);
    // A fragmented movie (a recording) names no length of its own: the
    // longest of its tracks, as its fragments add up, is the movie's.
    MediaTime longest = MediaTime::indefiniteTime();
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        const AVStream* stream = context_->streams[i];
        if (stream->duration <= 0 || stream->time_base.num <= 0 || stream->time_base.den <= 0) continue;
        const MediaTime length = ffmpeg::mediaTime(stream->duration, stream->time_base);
        // The indefinite start value is not numeric, so the first usable length replaces it; with
        // none, indefinite is returned.
        if (!longest.isNumeric() || length > longest) longest = length;
    }
    return longest;
}

MediaTime MovieDemuxer::trackEnd() const {
    if (!stream_ || stream_->duration <= 0) return MediaTime::positiveInfinityTime();
    // The duration counts from the stream's first time: a start of 1024 and a duration of 48000 at
    // 1/48000 end at 49024/48000 s.
    const std::int64_t start = stream_->start_time == AV_NOPTS_VALUE ? 0 : stream_->start_time;
    return ffmpeg::mediaTime(start + stream_->duration, stream_->time_base);
}

// On success the caller holds the packet's data and must unref it. With no track selected every
// packet is dropped until the end or an error.
int MovieDemuxer::read(AVPacket* packet) {
    // Packets of other streams can still come through while the demuxer
    // skips them; they are dropped here.
    while (true) {
        const int status = av_read_frame(context_.get(), packet);
        if (status < 0) return status;
        if (stream_ && packet->stream_index == stream_->index) return 0;
        av_packet_unref(packet);
    }
}

int MovieDemuxer::seek(const MediaTime& target) {
    if (!stream_) return AVERROR(EINVAL);
    const std::int64_t timestamp = ffmpeg::streamTimestamp(target, stream_->time_base);
    const int status = av_seek_frame(context_.get(), stream_->index, timestamp, AVSEEK_FLAG_BACKWARD);
    if (status >= 0) return status;
    // Before the first key frame: start from the beginning.
    return av_seek_frame(context_.get(), stream_->index, INT64_MIN, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
}

}  // namespace sorven
