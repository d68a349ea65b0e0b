// Movie files as the library and imports bring them: any bytes, saved as a
// file and opened with the demuxer. A file is refused with an error, or it
// has a video or a sound track; each track it has can be selected and read
// (a bounded number of packets, all of that track), sought to its middle
// and read on. Lengths and ends come out as times whatever the header says.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "FuzzCheck.h"
#include "FuzzSetup.h"
#include "kit/media/assets/MovieDemuxer.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

using namespace sorven;

namespace {

// Enough to walk a few sample tables; the files are small.
constexpr int maxPackets = 64;
constexpr std::size_t maxFileBytes = 1 << 20;

void readSome(MovieDemuxer& demuxer, AVPacket* packet) {
    for (int i = 0; i < maxPackets; ++i) {
        const int status = demuxer.read(packet);
        if (status < 0) return;
        FUZZ_CHECK(packet->stream_index == demuxer.stream()->index);
        FUZZ_CHECK(packet->size >= 0);
        av_packet_unref(packet);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::configureQuietLogging();
    if (size > maxFileBytes) return 0;
    const auto file = fuzz::scratchFolder() / "movie.mp4";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    auto opened = MovieDemuxer::open(file);
    if (!opened) {
        FUZZ_CHECK(opened.error());
        return 0;
    }
    MovieDemuxer& demuxer = **opened;
    FUZZ_CHECK(demuxer.hasTrack(TrackKind::video) || demuxer.hasTrack(TrackKind::audio));
    const auto packet = ffmpeg::makePacket();
    FUZZ_CHECK(packet);
    for (const TrackKind kind : {TrackKind::video, TrackKind::audio}) {
        if (!demuxer.hasTrack(kind)) {
            FUZZ_CHECK(!demuxer.selectTrack(kind));
            continue;
        }
        FUZZ_CHECK(demuxer.selectTrack(kind));
        const AVStream* stream = demuxer.stream();
        FUZZ_CHECK(stream);
        FUZZ_CHECK(stream->codecpar->codec_type ==
                   (kind == TrackKind::video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO));
        FUZZ_CHECK(demuxer.timeBase().num > 0 && demuxer.timeBase().den > 0);
        const MediaTime duration = demuxer.duration();
        const MediaTime end = demuxer.trackEnd();
        FUZZ_CHECK(duration.isValid() && end.isValid());
        readSome(demuxer, packet.get());
        const MediaTime middle =
            duration.isNumeric() ? MediaTime::make(duration.value / 2, duration.timescale) : MediaTime::zero();
        if (demuxer.seek(middle) >= 0) readSome(demuxer, packet.get());
    }
    return 0;
}
