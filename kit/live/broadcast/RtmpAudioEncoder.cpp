/*
 * Turns linear PCM buffers of varying formats into AAC packets on one steady sample clock. Each
 * buffer is resampled to the codec's format and queued in a FIFO, from which drain cuts frames of
 * the codec's size, stamps them and sends them to the sink. nextPts_ is the time of the oldest
 * sample in the FIFO, so timestamps follow the count of samples and not the jitter of the buffers'
 * start times. Flushing comes last, as it ends the codec's input.
 */
#include "kit/live/broadcast/RtmpAudioEncoder.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <vector>

#include "kit/core/Log.h"
#include "kit/live/broadcast/FFmpegText.h"

namespace sorven {
namespace {

// A buffer starting this much after the samples so far opens a gap.
constexpr std::int64_t gapMilliseconds = 100;

// Gives FFmpeg's name for the layout, or AV_SAMPLE_FMT_NONE, which encode takes as a reason to
// drop the buffer. Interleaved signed 16-bit becomes S16, for example, while 24-bit has no match
// here.
AVSampleFormat sampleFormat(const AudioStreamDescription& d) {
    using namespace AudioFormatFlags;
    if (!d.isLinearPCM() || (d.formatFlags & isBigEndian) || d.channelsPerFrame == 0) return AV_SAMPLE_FMT_NONE;
    const bool planar = !d.isInterleaved();
    if (d.formatFlags & isFloat) {
        if (d.bitsPerChannel == 32) return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
        if (d.bitsPerChannel == 64) return planar ? AV_SAMPLE_FMT_DBLP : AV_SAMPLE_FMT_DBL;
        return AV_SAMPLE_FMT_NONE;
    }
    if (!(d.formatFlags & isSignedInteger))
        return d.bitsPerChannel == 8 ? (planar ? AV_SAMPLE_FMT_U8P : AV_SAMPLE_FMT_U8) : AV_SAMPLE_FMT_NONE;
    if (d.bitsPerChannel == 16) return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
    if (d.bitsPerChannel == 32) return planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
    return AV_SAMPLE_FMT_NONE;
}

}  // namespace

std::unique_ptr<RtmpAudioEncoder> RtmpAudioEncoder::make(std::string& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) {
        error = "the AAC encoder is not available";
        return nullptr;
    }
    std::unique_ptr<RtmpAudioEncoder> encoder(new RtmpAudioEncoder);
    encoder->context_.reset(avcodec_alloc_context3(codec));
    encoder->packet_ = ffmpeg::makePacket();
    AVCodecContext& c = *encoder->context_;
    c.sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.sample_rate = sampleRate;
    av_channel_layout_default(&c.ch_layout, channels);
    c.bit_rate = bitRate;
    // One tick is one sample, so pts values are plain sample counts.
    c.time_base = {1, sampleRate};
    // Keeps the codec's configuration in extradata instead of in the packets; it has to be set
    // before the codec is opened.
    c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int status = avcodec_open2(&c, codec, nullptr); status < 0) {
        error = ffmpegText(status);
        return nullptr;
    }
    // frame_size is known only once the codec is open. Four frames are just the first size, as the
    // FIFO grows when a write needs more.
    encoder->fifo_ = av_audio_fifo_alloc(c.sample_fmt, channels, c.frame_size * 4);
    if (!encoder->fifo_) {
        error = "out of memory";
        return nullptr;
    }
    return encoder;
}

RtmpAudioEncoder::~RtmpAudioEncoder() {
    if (fifo_) av_audio_fifo_free(fifo_);
}

bool RtmpAudioEncoder::configureResampler(const AudioStreamDescription& input) {
    // Kept while the format stays the same, since rate conversion carries samples from one call to
    // the next. After a failure resamplerInput_ already matches but resampler_ is empty, so the
    // next buffer tries again.
    if (resampler_ && resamplerInput_ == input) return true;
    resampler_.reset();
    resamplerInput_ = input;
    AVChannelLayout inLayout{};
    av_channel_layout_default(&inLayout, static_cast<int>(input.channelsPerFrame));
    SwrContext* swr = nullptr;
    const int status = swr_alloc_set_opts2(&swr, &context_->ch_layout, context_->sample_fmt, sampleRate, &inLayout,
                                           sampleFormat(input), static_cast<int>(input.sampleRate), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (status < 0 || swr_init(swr) < 0) {
        swr_free(&swr);
        return false;
    }
    resampler_.reset(swr);
    return true;
}

// Returns a negative FFmpeg status when converting or encoding fails. A buffer it cannot use is
// dropped with 0, so the stream goes on without it.
int RtmpAudioEncoder::encode(const SampleBuffer& audio, std::int64_t startMilliseconds, const RtmpPacketSink& sink) {
    const auto& format = audio.formatDescription();
    const AudioStreamDescription* description = format ? format->audioStreamDescription() : nullptr;
    auto buffers = audio.audioBufferList();
    if (!description || sampleFormat(*description) == AV_SAMPLE_FMT_NONE || description->sampleRate < 1000 ||
        description->sampleRate > 384000 || !buffers) {
        Log::error("RTMP stream cannot send this audio; it takes linear PCM", true);
        return 0;
    }
    if (!configureResampler(*description)) {
        Log::error("RTMP stream cannot resample its audio", true);
        return 0;
    }
    const int frames = static_cast<int>(audio.numSamples());
    if (frames <= 0) return 0;

    const std::int64_t start = av_rescale(startMilliseconds, sampleRate, 1000);
    const std::int64_t queued = av_audio_fifo_size(fifo_);
    // The new buffer is expected at nextPts_ plus what is queued. At 48000 Hz, with nextPts_ 96000
    // and 500 queued, that is 96500: a start up to 101300, 100 ms later, simply joins on, and so
    // does an early one, so time never runs back.
    if (!nextPts_) {
        nextPts_ = start;
    } else if (start - (*nextPts_ + queued) > av_rescale(gapMilliseconds, sampleRate, 1000)) {
        // nextPts_ belongs to the oldest queued sample, hence the subtraction: for a start of
        // 110000 with 500 queued it becomes 109500, and the new buffer lands on 110000.
        nextPts_ = start - queued;
    }

    std::vector<const std::uint8_t*> planes;
    for (const auto& b : buffers->buffers) planes.push_back(b.data.data());
    // An upper bound that counts samples the resampler still holds, so the output has room for
    // them as well.
    const int capacity = swr_get_out_samples(resampler_.get(), frames);
    std::uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, channels, capacity, context_->sample_fmt, 0) < 0)
        return AVERROR(ENOMEM);
    const int produced =
        swr_convert(resampler_.get(), converted, capacity, const_cast<const std::uint8_t**>(planes.data()), frames);
    int status = produced;
    // Nothing produced is no error: the resampler may be holding the samples back for its next
    // call.
    if (produced > 0) status = av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted), produced);
    // Freed before the status is looked at, so failures leak nothing. The first pointer owns the
    // sample memory of both planar and interleaved layouts; the array of pointers is freed after
    // it.
    av_freep(&converted[0]);
    av_freep(&converted);
    if (status < 0) return status;
    return drain(false, sink);
}

// With 2500 samples queued and frames of 1024, two frames go out and 452 samples wait for the next
// buffer; when final, they go as a short last frame.
int RtmpAudioEncoder::drain(bool final, const RtmpPacketSink& sink) {
    const int frameSize = context_->frame_size;
    while (av_audio_fifo_size(fifo_) >= frameSize || (final && av_audio_fifo_size(fifo_) > 0)) {
        auto frame = ffmpeg::makeFrame();
        frame->nb_samples = std::min(frameSize, av_audio_fifo_size(fifo_));
        frame->format = context_->sample_fmt;
        frame->sample_rate = sampleRate;
        av_channel_layout_copy(&frame->ch_layout, &context_->ch_layout);
        // Sizes the buffer from the sample count, format and layout, so those are set first.
        if (int status = av_frame_get_buffer(frame.get(), 0); status < 0) return status;
        av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame->data), frame->nb_samples);
        frame->pts = nextPts_.value_or(0);
        // Moves on with the samples just read, which keeps it the time of the FIFO's oldest
        // sample.
        nextPts_ = frame->pts + frame->nb_samples;
        if (int status = send(frame.get(), sink); status < 0) return status;
    }
    return 0;
}

int RtmpAudioEncoder::flush(const RtmpPacketSink& sink) {
    if (int status = drain(true, sink); status < 0) return status;
    // A null frame tells the codec that its input has ended, so it hands out the packets it was
    // still holding.
    return send(nullptr, sink);
}

int RtmpAudioEncoder::send(AVFrame* frame, const RtmpPacketSink& sink) {
    return encodeIntoSink(*context_, frame, *packet_, sink);
}

}  // namespace sorven
