// The sound track of a movie writer: float PCM of any rate resampled with
// libswresample and encoded as AAC in whole frames.
#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "kit/media/AudioStreamDescription.h"
#include "kit/media/assets/MovieTrackEncoder.h"

namespace sorven::movie_writer_detail {

namespace {

struct FifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

// Sound passes through three stages: encode() checks a buffer and places it on the track's
// timeline, resample() converts it into the FIFO, and drain() cuts the FIFO into codec frames for
// send(). Time is counted in output samples through nextPts_, so the sample count alone decides
// each frame's timestamp. open() must succeed first, and flush() comes last to push out what the
// resampler and FIFO still hold.
class AudioEncoder final : public TrackEncoder {
public:
    AudioEncoder(const MovieAudioSettings& settings, PacketSink sink)
        : TrackEncoder(std::move(sink)), settings_(settings) {}

    int open(AVFormatContext& format, bool) override {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) return AVERROR_ENCODER_NOT_FOUND;
        context_.reset(avcodec_alloc_context3(codec));
        frame_ = ffmpeg::makeFrame();
        if (!context_ || !frame_) return AVERROR(ENOMEM);
        AVCodecContext* context = context_.get();
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
        context->sample_rate = settings_.sampleRate;
        av_channel_layout_default(&context->ch_layout, settings_.numberOfChannels);
        context->bit_rate = settings_.bitRate;
        context->time_base = AVRational{1, settings_.sampleRate};
        // Formats with this flag keep the codec's setup data in the file header. The encoder has
        // to know before avcodec_open2(), which produces that data.
        if (format.oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int result = avcodec_open2(context, codec, nullptr); result < 0) return result;

        stream_ = avformat_new_stream(&format, nullptr);
        if (!stream_) return AVERROR(ENOMEM);
        stream_->time_base = context->time_base;
        if (int result = avcodec_parameters_from_context(stream_->codecpar, context); result < 0) return result;

        // The codec's frame_size is known only after avcodec_open2(), so the FIFO and the frame
        // are sized here. Four frames is just a first size, as resample() grows the FIFO when
        // needed.
        fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings_.numberOfChannels, context->frame_size * 4));
        if (!fifo_) return AVERROR(ENOMEM);
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->nb_samples = context->frame_size;
        frame_->sample_rate = settings_.sampleRate;
        if (int result = av_channel_layout_copy(&frame_->ch_layout, &context->ch_layout); result < 0) return result;
        // Allocates the samples from the format, count and layout set above, so it has to come
        // after them.
        return av_frame_get_buffer(frame_.get(), 0);
    }

    // Returns a negative FFmpeg status on failure. A buffer it cannot use, such as one that is not
    // 32-bit float PCM, is passed over with 0, so the track goes on without it.
    int encode(const SampleBuffer& sample, MediaTime sessionStart) override {
        const auto& format = sample.formatDescription();
        const AudioStreamDescription* description = format ? format->audioStreamDescription() : nullptr;
        if (!description || !description->isLinearPCM() || description->bitsPerChannel != 32 ||
            !(description->formatFlags & AudioFormatFlags::isFloat) || description->channelsPerFrame == 0 ||
            description->channelsPerFrame > 8 ||
            !(description->sampleRate >= 1000 && description->sampleRate <= 384000))
            return 0;
        auto buffers = sample.audioBufferList();
        if (!buffers || buffers->buffers.empty()) return 0;
        const int channels = static_cast<int>(description->channelsPerFrame);
        const bool planar = !description->isInterleaved() && channels > 1;
        // Bytes from one frame to the next within a plane: 8 for interleaved stereo, 4 for planar
        // stereo, where each channel has its own buffer.
        const std::size_t frameBytes = planar ? 4 : 4u * channels;
        int count = static_cast<int>(std::min<std::size_t>(buffers->buffers[0].data.size() / frameBytes, 1 << 20));
        if (planar && buffers->buffers.size() < static_cast<std::size_t>(channels)) return 0;
        const std::uint8_t* planes[8] = {};
        for (int i = 0; i < (planar ? channels : 1); ++i) planes[i] = buffers->buffers[i].data.data();

        // Remembered before nextPts_ is set, so the first buffer skips the correction further
        // down. Otherwise a buffer starting 0.1 s early would lose 0.1 s here and the same again
        // there.
        const bool starting = !nextPts_;
        if (starting) {
            // The track starts with the first sound after the session start;
            // what came before it is cut off.
            const MediaTime offset = sample.presentationTimeStamp() - sessionStart;
            if (!offset.isNumeric()) return 0;
            const double seconds = offset.seconds();
            if (seconds < 0) {
                // Counted in input frames: 0.01 s early at 48000 Hz skips 480. A buffer wholly
                // before the session start leaves nextPts_ unset, so the next one is again treated
                // as the first.
                const int skip = static_cast<int>(-seconds * description->sampleRate + 0.5);
                if (skip >= count) return 0;
                for (int i = 0; i < (planar ? channels : 1); ++i)
                    planes[i] += static_cast<std::size_t>(skip) * frameBytes;
                count -= skip;
                nextPts_ = 0;
            } else {
                // Counted in output samples: sound starting 0.5 s into the session at an output
                // rate of 44100 gets timestamp 22050, and no silence is written for the gap.
                nextPts_ = static_cast<std::int64_t>(seconds * settings_.sampleRate + 0.5);
            }
        }
        // Comes before the correction below, since silence goes through the same resampler and
        // must have this buffer's format.
        if (int result = prepareResampler(static_cast<int>(description->sampleRate), channels, planar); result < 0)
            return result;
        // Sound stays where its times put it: a stretch that never came (a
        // source that lost buffers) becomes silence, and sound that comes
        // again for a time already written is cut, so whatever was lost
        // before cannot shift what follows against the pictures.
        const MediaTime offset = sample.presentationTimeStamp() - sessionStart;
        if (!starting && offset.isNumeric()) {
            const double rate = description->sampleRate;
            // Positive when sound is missing, negative when it overlaps what is written. A buffer
            // at 2.0 s with the track at 91200 samples of 48000 Hz (1.9 s) gives 0.1, so 4800
            // input frames of silence are added at an input rate of 48000.
            const double behind = offset.seconds() - static_cast<double>(writePosition()) / settings_.sampleRate;
            if (behind > resyncTolerance) {
                if (int result = resampleSilence(static_cast<std::int64_t>(behind * rate + 0.5), channels, planar);
                    result < 0)
                    return result;
            } else if (behind < -resyncTolerance) {
                const auto skip = static_cast<std::int64_t>(-behind * rate + 0.5);
                if (skip >= count) return 0;
                for (int i = 0; i < (planar ? channels : 1); ++i)
                    planes[i] += static_cast<std::size_t>(skip) * frameBytes;
                count -= static_cast<int>(skip);
            }
        }
        return resample(planes, count);
    }

    int flush() override {
        // No resampler means no usable sound ever came. The FIFO is then empty as well, so drain()
        // does not touch the unset nextPts_.
        if (resampler_) {
            if (int result = resample(nullptr, 0); result < 0) return result;
        }
        // The resampler's tail has to be in the FIFO before the short last frame is cut, and the
        // null frame, FFmpeg's mark for the end of a stream, follows all others.
        if (int result = drain(true); result < 0) return result;
        return send(nullptr);
    }

private:
    // How far sound may stray from its times before it is put back (timing
    // jitter stays well within it; a frame at 30 fps is 33 ms).
    static constexpr double resyncTolerance = 0.04;
    // The most silence made at once: the FIFO never holds more.
    static constexpr int silenceChunk = 4096;

    // Where the next input sample lands on the track, in output samples.
    std::int64_t writePosition() const {
        // nextPts_ belongs to the oldest sample in the FIFO, so what waits there and inside the
        // resampler is added: 10240 encoded, 300 in the FIFO and 20 in the resampler give 10560.
        // Needs nextPts_ to be set.
        std::int64_t position = *nextPts_ + av_audio_fifo_size(fifo_.get());
        if (resampler_) position += swr_get_delay(resampler_.get(), settings_.sampleRate);
        return position;
    }

    // `frames` input frames of silence, in chunks.
    int resampleSilence(std::int64_t frames, int channels, bool planar) {
        std::vector<float> zeros(static_cast<std::size_t>(silenceChunk) * static_cast<std::size_t>(channels));
        const std::uint8_t* planes[8] = {};
        // Planar input gets one stretch of the zeros per channel, while interleaved input reads
        // them all through the first plane.
        for (int i = 0; i < (planar ? channels : 1); ++i)
            planes[i] =
                reinterpret_cast<const std::uint8_t*>(zeros.data() + static_cast<std::size_t>(i) * silenceChunk);
        while (frames > 0) {
            // 10000 frames go out as 4096, 4096 and 1808.
            const int chunk = static_cast<int>(std::min<std::int64_t>(frames, silenceChunk));
            if (int result = resample(planes, chunk); result < 0) return result;
            frames -= chunk;
        }
        return 0;
    }

    // Keeps the current resampler while the input format stays the same, so its filter history
    // carries over from buffer to buffer. A change of rate, channel count or layout builds a new
    // one.
    int prepareResampler(int rate, int channels, bool planar) {
        if (resampler_ && rate == inputRate_ && channels == inputChannels_ && planar == inputPlanar_) return 0;
        AVChannelLayout in{}, out{};
        av_channel_layout_default(&in, channels);
        av_channel_layout_default(&out, settings_.numberOfChannels);
        SwrContext* context = nullptr;
        int result = swr_alloc_set_opts2(&context, &out, AV_SAMPLE_FMT_FLTP, settings_.sampleRate, &in,
                                         planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT, rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (result < 0) return result;
        // Owned from here on, so a failing swr_init() does not leak it. Options have to be set
        // before swr_init(), which builds the channel mix from them.
        resampler_.reset(context);
        // Mono goes to both sides at full level, as a microphone is heard.
        if (channels == 1) av_opt_set_double(context, "center_mix_level", 1.0, 0);
        if ((result = swr_init(context)) < 0) return result;
        inputRate_ = rate;
        inputChannels_ = channels;
        inputPlanar_ = planar;
        return 0;
    }

    // Resamples into the FIFO and encodes every whole frame; null input
    // drains the resampler.
    int resample(const std::uint8_t** planes, int count) {
        // An upper bound that includes samples the resampler still holds from earlier calls, so
        // the scratch buffer can take all the output at once.
        const int room = swr_get_out_samples(resampler_.get(), count);
        if (room < 0) return room;
        if (room > 0) {
            if (int result = av_audio_fifo_realloc(fifo_.get(), av_audio_fifo_size(fifo_.get()) + room); result < 0)
                return result;
            std::uint8_t** scratch = nullptr;
            if (int result = av_samples_alloc_array_and_samples(&scratch, nullptr, settings_.numberOfChannels, room,
                                                                AV_SAMPLE_FMT_FLTP, 0);
                result < 0)
                return result;
            const int made = swr_convert(resampler_.get(), scratch, room, planes, count);
            if (made > 0) av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(scratch), made);
            // The samples are one block that scratch[0] points to, and the pointer array is a
            // second allocation. Both are freed before the error check so that a failed conversion
            // does not leak them.
            av_freep(&scratch[0]);
            av_freep(&scratch);
            if (made < 0) return made;
        }
        return drain(false);
    }

    // Encodes whole frames from the FIFO; at the end also the short rest.
    int drain(bool end) {
        const int frameSize = context_->frame_size;
        while (av_audio_fifo_size(fifo_.get()) >= frameSize || (end && av_audio_fifo_size(fifo_.get()) > 0)) {
            // The encoder may still hold a reference to the samples of the frame sent before, so
            // writing into them could change sound not yet encoded.
            if (int result = av_frame_make_writable(frame_.get()); result < 0) return result;
            const int take = std::min(frameSize, av_audio_fifo_size(fifo_.get()));
            frame_->nb_samples = take;
            if (av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), take) < take)
                return AVERROR_BUG;
            // The codec's time base is one output sample, so a timestamp is simply the number of
            // samples before it.
            frame_->pts = *nextPts_;
            *nextPts_ += take;
            if (int result = send(frame_.get()); result < 0) return result;
        }
        // A short last frame lowered the count. It is restored because av_frame_make_writable()
        // sizes a new buffer by it.
        frame_->nb_samples = frameSize;
        return 0;
    }

    const MovieAudioSettings settings_;
    ffmpeg::Frame frame_;
    ffmpeg::ResampleContext resampler_;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo_;
    // Timestamp of the next frame to encode, in output samples from the session start. Empty until
    // the first usable sound, and set before anything enters the FIFO.
    std::optional<std::int64_t> nextPts_;
    int inputRate_ = 0;
    int inputChannels_ = 0;
    bool inputPlanar_ = false;
};

}  // namespace

// The encoder has no codec, stream or FIFO until its open() succeeds.
std::unique_ptr<TrackEncoder> makeAudioEncoder(const MovieAudioSettings& settings, PacketSink sink) {
    return std::make_unique<AudioEncoder>(settings, std::move(sink));
}

}  // namespace sorven::movie_writer_detail
