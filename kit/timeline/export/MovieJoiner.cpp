/*
 * Measures movies, decides whether their packets can share one set of codec parameters, and joins
 * them by copying packets. `join` drives the work: `canCopy` compares the segments, and when they
 * differ they are encoded into one scratch movie, which is probed and becomes a plan of a single
 * segment. `openAll` and `copyJoin` then write the packets to a partial movie, which is published
 * last. Opened inputs run parallel to the plan's segments, index for index. FFmpeg contexts and
 * packets sit in owning handles, so an early return frees them.
 */
#include "kit/timeline/export/MovieJoiner.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "kit/core/Log.h"
#include "kit/media/MediaStatus.h"
#include "kit/media/assets/FFmpegError.h"
#include "kit/media/assets/RegularMovieFile.h"
#include "kit/media/ffmpeg/FFmpegHandles.h"
#include "kit/platform/Uuid.h"
#include "kit/timeline/PartialMovie.h"
#include "kit/timeline/export/SegmentReencoder.h"

namespace sorven {

namespace {

// The clips' movies are ours, but they sit in a folder anyone can write;
// read them as bounded as any movie.
constexpr std::int64_t joinerProbeBytes = 5'000'000;
constexpr unsigned joinerMaxStreams = 32;

// An opened movie and the indexes of its chosen streams; -1 means it has no stream of that kind.
struct JoinInput {
    ffmpeg::FormatContext context;
    int video = -1;
    int audio = -1;
};

// Opens a movie and picks its first video and first audio stream. A missing kind is no error here,
// so callers must test for -1 before indexing the streams.
Result<JoinInput> openInput(const std::filesystem::path& url) {
    const auto file = RegularMovieFile::open(url);
    if (!file) return file.error();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", "mov,mp4,m4a,3gp,3g2,mj2", 0);
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set_int(&options, "probesize", joinerProbeBytes, 0);
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, file->url().c_str(), av_find_input_format("mov"), &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether or not
    // opening worked.
    av_dict_free(&options);
    // On failure FFmpeg has already freed the context, so the owning handle is made only after
    // this test.
    if (opened < 0) return ffmpegError(opened);
    JoinInput input{ffmpeg::FormatContext(raw)};
    // Checked before the stream search below, which may read and decode packets to learn about the
    // streams.
    if (raw->nb_streams > joinerMaxStreams) return MediaStatus::unsupportedFormat;
    if (const int found = avformat_find_stream_info(raw, nullptr); found < 0) return ffmpegError(found);
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVStream* stream = raw->streams[i];
        // Cover art is stored as a video stream; counting it would give a sound-only movie a
        // picture track.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && input.video < 0) input.video = static_cast<int>(i);
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && input.audio < 0) input.audio = static_cast<int>(i);
    }
    return input;
}

MediaTime toMediaTime(std::int64_t value, AVRational base) {
    // Every movie time base we meet is 1/n; others are brought to 1/90000.
    if (base.num == 1 && base.den > 0) return MediaTime::make(value, base.den);
    // With a base of 1001/30000, a value of 30 is 1.001 s and becomes 90090.
    return MediaTime::make(av_rescale_q(value, base, AVRational{1, 90000}), 90000);
}

std::int64_t inTimeBase(const MediaTime& time, AVRational base) {
    return av_rescale_q(time.value, AVRational{1, time.timescale}, base);
}

bool sameBytes(const std::uint8_t* a, int aSize, const std::uint8_t* b, int bSize) {
    // Two absent blocks count as equal, and memcmp is not called with their null pointers.
    return aSize == bSize && (aSize == 0 || std::memcmp(a, b, static_cast<std::size_t>(aSize)) == 0);
}

bool sameParameters(const AVCodecParameters& a, const AVCodecParameters& b) {
    // An output stream carries one extradata block (for H.264, the parameter sets), so packets
    // made under a different one might not decode.
    if (a.codec_id != b.codec_id || !sameBytes(a.extradata, a.extradata_size, b.extradata, b.extradata_size))
        return false;
    if (a.codec_type == AVMEDIA_TYPE_VIDEO)
        return a.width == b.width && a.height == b.height && a.format == b.format && a.profile == b.profile;
    return a.sample_rate == b.sample_rate && a.ch_layout.nb_channels == b.ch_layout.nb_channels && a.format == b.format;
}

// Copies the segments' packets into `url`, each shifted to its place.
std::error_code copyJoin(const CompositionPlan& plan, std::vector<JoinInput>& inputs,
                         const std::filesystem::path& url) {
    AVFormatContext* raw = nullptr;
    if (int made = avformat_alloc_output_context2(&raw, nullptr, "mp4", url.c_str()); made < 0)
        return ffmpegError(made);
    // Freeing the context does not close its file, so that is done first. After a successful join
    // `pb` is already null and only the context is freed.
    struct OutputCloser {
        void operator()(AVFormatContext* context) const {
            if (context->pb) avio_closep(&context->pb);
            avformat_free_context(context);
        }
    };
    std::unique_ptr<AVFormatContext, OutputCloser> output(raw);

    // The first movie's streams are the templates for the output, which is why the others must
    // match them.
    const JoinInput& first = inputs.front();
    AVStream* video = avformat_new_stream(raw, nullptr);
    if (!video) return ffmpegError(AVERROR(ENOMEM));
    if (int copied = avcodec_parameters_copy(video->codecpar, first.context->streams[first.video]->codecpar);
        copied < 0)
        return ffmpegError(copied);
    // The input's tag may not suit the output container; zero lets the muxer choose.
    video->codecpar->codec_tag = 0;
    // Only a request: writing the header may change the time base, so packets are later rescaled
    // to the value the stream holds by then.
    video->time_base = first.context->streams[first.video]->time_base;
    AVStream* audio = nullptr;
    if (first.audio >= 0) {
        audio = avformat_new_stream(raw, nullptr);
        if (!audio) return ffmpegError(AVERROR(ENOMEM));
        if (int copied = avcodec_parameters_copy(audio->codecpar, first.context->streams[first.audio]->codecpar);
            copied < 0)
            return ffmpegError(copied);
        audio->codecpar->codec_tag = 0;
        audio->time_base = first.context->streams[first.audio]->time_base;
    }
    if (int opened = avio_open(&raw->pb, url.c_str(), AVIO_FLAG_WRITE); opened < 0) return ffmpegError(opened);
    AVDictionary* options = nullptr;
    // The index is moved ahead of the media data in a second pass when the trailer is written.
    av_dict_set(&options, "movflags", "+faststart", 0);
    const int header = avformat_write_header(raw, &options);
    av_dict_free(&options);
    if (header < 0) return ffmpegError(header);

    // The last decoding time written to video and to audio, kept across segments. Starting from
    // the minimum lets a first packet with a negative time through.
    std::int64_t lastDts[2] = {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
    ffmpeg::Packet packet(av_packet_alloc());
    if (!packet) return ffmpegError(AVERROR(ENOMEM));
    for (std::size_t i = 0; i < plan.segments.size(); ++i) {
        const auto& segment = plan.segments[i];
        JoinInput& input = inputs[i];
        while (true) {
            const int read = av_read_frame(input.context.get(), packet.get());
            if (read == AVERROR_EOF) break;
            if (read < 0) return ffmpegError(read);
            const bool isVideo = packet->stream_index == input.video;
            const bool isAudio = audio && packet->stream_index == input.audio;
            if (!isVideo && !isAudio) {
                av_packet_unref(packet.get());
                continue;
            }
            const AVRational inBase = input.context->streams[packet->stream_index]->time_base;
            AVStream* out = isVideo ? video : audio;
            // Sound past the picture would overlap the next movie.
            if (isAudio && packet->pts != AV_NOPTS_VALUE && packet->pts >= inTimeBase(segment.duration, inBase)) {
                av_packet_unref(packet.get());
                continue;
            }
            av_packet_rescale_ts(packet.get(), inBase, out->time_base);
            // A start of 2 s in a 1/15360 stream adds 30720 to both times.
            const std::int64_t offset = inTimeBase(segment.start, out->time_base);
            if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
            std::int64_t& last = lastDts[isVideo ? 0 : 1];
            // The muxer wants decoding times that rise within a stream. If the last sound packet
            // was at 95232 and the next segment starts at 96000, its packet at -1024 lands on
            // 94976 and is dropped instead of failing the join.
            if (packet->dts != AV_NOPTS_VALUE && packet->dts <= last) {
                av_packet_unref(packet.get());
                continue;
            }
            if (packet->dts != AV_NOPTS_VALUE) last = packet->dts;
            packet->stream_index = out->index;
            // The byte position referred to the input file; -1 means unknown.
            packet->pos = -1;
            // This call takes over the packet's reference and leaves the packet blank, so no unref
            // is needed before the next read.
            if (int written = av_interleaved_write_frame(raw, packet.get()); written < 0) return ffmpegError(written);
        }
    }
    if (int trailer = av_write_trailer(raw); trailer < 0) return ffmpegError(trailer);
    // A failed buffered write may show only here or on closing, so both are checked before the
    // movie can be published.
    if (raw->pb->error < 0) return ffmpegError(raw->pb->error);
    if (int closed = avio_closep(&raw->pb); closed < 0) return ffmpegError(closed);
    return {};
}

// Opens the segments in plan order, which `copyJoin` relies on, and stops at the first error. A
// segment without video is refused because later code indexes its video stream unchecked.
std::error_code openAll(const CompositionPlan& plan, std::vector<JoinInput>& inputs) {
    for (const auto& segment : plan.segments) {
        auto input = openInput(segment.url);
        if (!input) return input.error();
        if (input->video < 0) return MediaStatus::unsupportedFormat;
        inputs.push_back(std::move(*input));
    }
    return {};
}

}  // namespace

// Reads every packet but decodes none, so the time taken grows with the file. Without a video
// stream the length stays empty; with one whose packets carry no times it is zero.
Result<CompositionPlan::Movie> MovieJoiner::probe(const std::filesystem::path& url) {
    auto input = openInput(url);
    if (!input) return input.error();
    CompositionPlan::Movie movie{url, std::nullopt, input->audio >= 0};
    if (input->video < 0) return movie;
    // The end of the last picture, as the packets say (an edit list may
    // end the track before its header's length does).
    const AVRational base = input->context->streams[input->video]->time_base;
    std::optional<std::int64_t> end;
    ffmpeg::Packet packet(av_packet_alloc());
    if (!packet) return ffmpegError(AVERROR(ENOMEM));
    while (true) {
        const int read = av_read_frame(input->context.get(), packet.get());
        if (read == AVERROR_EOF) break;
        if (read < 0) return ffmpegError(read);
        // Packets come in decoding order, so the last one read need not end last. Pictures at 0,
        // 1536, 512 and 1024, each 512 long, give 2048, though the last one ends at 1536.
        if (packet->stream_index == input->video && packet->pts != AV_NOPTS_VALUE)
            end = std::max(end.value_or(0), packet->pts + std::max<std::int64_t>(packet->duration, 0));
        av_packet_unref(packet.get());
    }
    movie.videoDuration = toMediaTime(end.value_or(0), base);
    return movie;
}

// Comparing each segment with the first is enough to compare them all. A segment that cannot be
// opened gives an error, not false, so `join` stops instead of encoding again.
Result<bool> MovieJoiner::canCopy(const CompositionPlan& plan) {
    std::vector<JoinInput> inputs;
    if (auto error = openAll(plan, inputs)) return error;
    if (inputs.empty()) return true;
    const JoinInput& first = inputs.front();
    for (const auto& input : inputs) {
        if (!sameParameters(*first.context->streams[first.video]->codecpar,
                            *input.context->streams[input.video]->codecpar))
            return false;
        // The output gets a sound track only if the first movie has one, so a mix of movies with
        // and without sound has to be encoded again.
        if ((first.audio >= 0) != (input.audio >= 0)) return false;
        if (first.audio >= 0 && !sameParameters(*first.context->streams[first.audio]->codecpar,
                                                *input.context->streams[input.audio]->codecpar))
            return false;
    }
    return true;
}

std::error_code MovieJoiner::join(const CompositionPlan& plan, const std::filesystem::path& destination,
                                  const std::filesystem::path& scratchFolder, const MovieVideoSettings& videoSettings,
                                  const MovieAudioSettings& audioSettings) {
    if (plan.segments.empty()) return MediaStatus::invalidParameter;
    std::error_code ignored;
    if (std::filesystem::exists(destination, ignored)) return std::make_error_code(std::errc::file_exists);
    auto copyable = canCopy(plan);
    if (!copyable) return copyable.error();

    CompositionPlan copied = plan;
    std::optional<std::filesystem::path> scratch;
    if (!*copyable) {
        Log::debug("The clips' movies differ; encoding them again");
        // A fresh name keeps joins that share the scratch folder apart.
        scratch = scratchFolder / (uuidToString(makeUuidBytes()) + ".mp4");
        if (auto error = SegmentReencoder::reencode(plan, *scratch, videoSettings, audioSettings)) {
            std::filesystem::remove(*scratch, ignored);
            return error;
        }
        // The encoded movie's own picture length is measured, as `copyJoin` cuts the sound by it.
        auto movie = probe(*scratch);
        if (!movie || !movie->videoDuration) {
            std::filesystem::remove(*scratch, ignored);
            return movie ? std::error_code(MediaStatus::unsupportedFormat) : movie.error();
        }
        // The single segment starts at zero, so its packets are copied without a shift.
        copied = CompositionPlan::make({*movie});
    }

    // Opened anew, so that reading starts at each movie's first packet.
    std::vector<JoinInput> inputs;
    std::error_code error = openAll(copied, inputs);
    // Removed unless it became the destination.
    PartialMovie movie(destination);
    // Each step runs only if the one before it succeeded, while the scratch movie is removed
    // either way.
    if (!error) error = copyJoin(copied, inputs, movie.path());
    if (!error) error = movie.publish();
    if (scratch) std::filesystem::remove(*scratch, ignored);
    return error;
}

}  // namespace sorven
