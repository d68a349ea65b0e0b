// The encoders behind a movie writer's inputs (internal to the writer): one
// per track, each opening its FFmpeg encoder and stream, turning samples
// into packets and handing them to the muxer through `PacketSink`. They live
// on the writer's thread and are used there only. Errors are negative
// FFmpeg statuses.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "kit/media/MediaTime.h"
#include "kit/media/SampleBuffer.h"
#include "kit/media/assets/MovieWriterSettings.h"
#include "kit/media/ffmpeg/FFmpegHandles.h"

namespace sorven::movie_writer_detail {

// Writes one encoded packet (times in the encoder's time base) to the
// track's stream; a negative status ends the movie.
using PacketSink = std::function<int(AVPacket& packet, const AVCodecContext& encoder)>;

class TrackEncoder {
public:
    virtual ~TrackEncoder() = default;
    // Opens the encoder and adds the track's stream; before the header.
    virtual int open(AVFormatContext& format, bool realTime) = 0;
    // Encodes one sample; `sessionStart` is the source time of the movie's
    // time zero. Samples the track cannot use are dropped (returns 0).
    virtual int encode(const SampleBuffer& sample, MediaTime sessionStart) = 0;
    // Sends what the encoder still holds; nothing may follow.
    virtual int flush() = 0;

    AVStream* stream() const { return stream_; }
    const AVCodecContext* context() const { return context_.get(); }

protected:
    explicit TrackEncoder(PacketSink sink) : sink_(std::move(sink)) {}
    // Sends `frame` (null: the end) and writes every packet that comes out.
    int send(const AVFrame* frame);

    PacketSink sink_;
    ffmpeg::CodecContext context_;
    ffmpeg::Packet packet_ = ffmpeg::makePacket();
    AVStream* stream_ = nullptr;
};

// Pictures that could not keep their own frame (see makeVideoEncoder);
// counted on the writer's thread, read from any.
struct RetimedPictures {
    std::atomic<std::int64_t> moved{0};
    std::atomic<std::int64_t> dropped{0};
};

// Pictures of any size and of the formats '420f', '420v', 'y420' and
// 'BGRA', fitted inside the output size with black bars; full-range levels
// stay full range. Each picture takes the nearest frame at the expected
// rate; one whose frame was taken by the picture before it moves to the
// next frame if that lies less than a frame after its own time, and is
// dropped otherwise (both counted in `retimed`, which must outlive the
// encoder). A picture before the session is dropped uncounted.
std::unique_ptr<TrackEncoder> makeVideoEncoder(const MovieVideoSettings& settings, PacketSink sink,
                                               RetimedPictures& retimed);

// 32-bit float linear PCM of any rate and channel count, resampled to the
// output rate and channels; the track's sound runs on from its first sample
// after the session start and follows the samples' times: a gap of more
// than 40 ms becomes silence, and sound that overlaps what was written by
// as much is cut, so the sound keeps in step with the pictures.
std::unique_ptr<TrackEncoder> makeAudioEncoder(const MovieAudioSettings& settings, PacketSink sink);

}  // namespace sorven::movie_writer_detail
