// The sound half of the RTMP stream: linear PCM of whatever rate, channel
// count and sample format arrives, resampled with libswresample and encoded
// as AAC with FFmpeg's own encoder in frames of its size. Times count the
// samples from the first buffer on; a buffer that starts well after the
// samples so far (a gap in the capture) moves the count forward, never back.
// Owned by the stream's queue and used only there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/live/broadcast/RtmpPacketSink.h"
#include "kit/media/SampleBuffer.h"
#include "kit/media/ffmpeg/FFmpegHandles.h"

struct AVAudioFifo;

namespace sorven {

class RtmpAudioEncoder {
public:
    static constexpr int sampleRate = 44100;
    static constexpr int channels = 2;
    static constexpr std::int64_t bitRate = 128'000;

    static std::unique_ptr<RtmpAudioEncoder> make(std::string& error);
    ~RtmpAudioEncoder();

    const AVCodecContext& context() const { return *context_; }

    // `startMilliseconds`: where the buffer lies on the stream's time line.
    // A negative FFmpeg status on failure; 0 when taken, or skipped because
    // it is not linear PCM this encoder reads (logged once).
    int encode(const SampleBuffer& audio, std::int64_t startMilliseconds, const RtmpPacketSink& sink);
    int flush(const RtmpPacketSink& sink);

private:
    RtmpAudioEncoder() = default;
    bool configureResampler(const AudioStreamDescription& input);
    int drain(bool final, const RtmpPacketSink& sink);
    int send(AVFrame* frame, const RtmpPacketSink& sink);

    ffmpeg::CodecContext context_;
    ffmpeg::Packet packet_;
    ffmpeg::ResampleContext resampler_;
    std::optional<AudioStreamDescription> resamplerInput_;
    AVAudioFifo* fifo_ = nullptr;
    // The stream time, in samples, of the first sample waiting in the FIFO.
    std::optional<std::int64_t> nextPts_;
};

}  // namespace sorven
