// The video track of a movie writer: fitting pictures into the output size
// and encoding them with libx265 or libx264.
#include <algorithm>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "kit/media/assets/MovieTrackEncoder.h"
#include "kit/media/ffmpeg/FFmpegFrames.h"

namespace sorven::movie_writer_detail {

namespace {

// Movie time of video: fine enough for any capture clock's spacing.
constexpr AVRational videoTimeBase{1, 90000};

int even(double value) { return static_cast<int>(value / 2) * 2; }

// Where a picture lands inside the output: its aspect kept, centred, on
// even coordinates so the chroma planes line up.
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Placement&, const Placement&) = default;
};

Placement fit(int sourceWidth, int sourceHeight, int width, int height) {
    const double scale = std::min(static_cast<double>(width) / sourceWidth, static_cast<double>(height) / sourceHeight);
    Placement placed;
    placed.width = std::clamp(even(sourceWidth * scale + 1), 2, width);
    placed.height = std::clamp(even(sourceHeight * scale + 1), 2, height);
    placed.x = even((width - placed.width) / 2.0);
    placed.y = even((height - placed.height) / 2.0);
    return placed;
}

class VideoEncoder final : public TrackEncoder {
public:
    VideoEncoder(const MovieVideoSettings& settings, PacketSink sink, RetimedPictures& retimed)
        : TrackEncoder(withFrameDuration(settings, std::move(sink))), settings_(settings), retimed_(retimed) {}
    ~VideoEncoder() override { sws_freeContext(scaler_); }

    int open(AVFormatContext& format, bool realTime) override {
        const bool hevc = settings_.codec == MovieVideoCodec::hevc;
        const AVCodec* codec = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
        if (!codec) return AVERROR_ENCODER_NOT_FOUND;
        context_.reset(avcodec_alloc_context3(codec));
        frame_ = ffmpeg::makeFrame();
        if (!context_ || !frame_) return AVERROR(ENOMEM);
        AVCodecContext* context = context_.get();
        context->width = settings_.width;
        context->height = settings_.height;
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->time_base = videoTimeBase;
        context->framerate = AVRational{settings_.expectedFrameRate, 1};
        context->bit_rate = settings_.averageBitRate;
        context->gop_size = settings_.expectedFrameRate;
        context->color_range = AVCOL_RANGE_JPEG;
        context->colorspace = AVCOL_SPC_BT709;
        context->color_primaries = AVCOL_PRI_BT709;
        context->color_trc = AVCOL_TRC_BT709;
        context->thread_count = 0;
        if (format.oformat->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        void* options = context->priv_data;
        av_opt_set(options, "preset", "ultrafast", 0);
        if (realTime) av_opt_set(options, "tune", "zerolatency", 0);
        av_opt_set(options, "profile", "main", 0);
        const std::string keyint = std::to_string(settings_.expectedFrameRate);
        if (hevc) {
            std::string params = "keyint=" + keyint + ":min-keyint=" + keyint + ":open-gop=0:info=0:log-level=error";
            if (realTime) params += ":frame-threads=1";
            av_opt_set(options, "x265-params", params.c_str(), 0);
        } else {
            av_opt_set(options, "x264-params", ("keyint=" + keyint + ":min-keyint=" + keyint).c_str(), 0);
        }
        if (int result = avcodec_open2(context, codec, nullptr); result < 0) return result;

        stream_ = avformat_new_stream(&format, nullptr);
        if (!stream_) return AVERROR(ENOMEM);
        stream_->time_base = videoTimeBase;
        if (int result = avcodec_parameters_from_context(stream_->codecpar, context); result < 0) return result;
        // 'hvc1': parameter sets only in the sample description, which is
        // what players that read QuickTime HEVC expect.
        if (hevc) stream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = settings_.width;
        frame_->height = settings_.height;
        frame_->color_range = AVCOL_RANGE_JPEG;
        frame_->colorspace = AVCOL_SPC_BT709;
        return av_frame_get_buffer(frame_.get(), 0);
    }

    int encode(const SampleBuffer& sample, MediaTime sessionStart) override {
        const auto& picture = sample.imageBuffer();
        if (!picture) return 0;
        const MediaTime time = sample.presentationTimeStamp() - sessionStart;
        if (!time.isNumeric() || time < MediaTime::zero()) return 0;
        // Readers put a movie's pictures on frames of its rate, and two on
        // one frame repeat a time there. Pictures stamped as they are
        // decoded land anywhere, so each takes the nearest frame; one whose
        // frame is taken moves to the next while that stays within a frame
        // of its own time and is dropped after that, so a burst after a
        // stall cannot push the pictures behind it out of step with the
        // sound. The distance is taken in the movie's ticks: a time repeated
        // on a nanosecond clock is then a whole frame off, however it rounded.
        const int rate = frameRate();
        std::int64_t frame = time.convertScale(rate, MediaTime::Rounding::halfAwayFromZero).value;
        const bool moved = lastFrame_ && frame <= *lastFrame_;
        if (moved) {
            frame = *lastFrame_ + 1;
            const std::int64_t own = time.convertScale(videoTimeBase.den, MediaTime::Rounding::halfAwayFromZero).value;
            if (ticks(frame) - own >= ticks(frame) - ticks(frame - 1)) {
                ++retimed_.dropped;
                return 0;
            }
        }
        if (int result = av_frame_make_writable(frame_.get()); result < 0) return result;
        if (!draw(*picture)) return 0;
        if (moved) ++retimed_.moved;
        lastFrame_ = frame;
        frame_->pts = ticks(frame);
        return send(frame_.get());
    }

    int flush() override { return send(nullptr); }

private:
    int frameRate() const { return std::max(1, settings_.expectedFrameRate); }
    // Where a frame at the expected rate starts, in the movie's time base.
    std::int64_t ticks(std::int64_t frame) const { return av_rescale(frame, videoTimeBase.den, frameRate()); }

    // The encoders leave a packet's duration unset, and the muxer then gives
    // the last picture none, so its edit list ends where that picture
    // starts and players never show it. One frame time at the expected rate
    // is what that picture lasts; the others take the gap to their
    // successor whatever they carry.
    static PacketSink withFrameDuration(const MovieVideoSettings& settings, PacketSink sink) {
        const std::int64_t frame = videoTimeBase.den / std::max(1, settings.expectedFrameRate);
        return [frame, sink = std::move(sink)](AVPacket& packet, const AVCodecContext& encoder) {
            if (packet.duration <= 0) packet.duration = frame;
            return sink(packet, encoder);
        };
    }

    // Scales the picture into its place in the frame and blackens the rest.
    // False for a picture it cannot read.
    bool draw(const PixelBuffer& picture) {
        const AVPixelFormat format = ffmpeg::pixelFormat(picture.pixelFormat());
        if (format == AV_PIX_FMT_NONE || picture.width() < 2 || picture.height() < 2) return false;
        const Placement placed = fit(picture.width(), picture.height(), settings_.width, settings_.height);
        const bool fullRange = picture.colorDescription().range == ColorRange::full;
        const int matrix = picture.colorDescription().matrix == ColorMatrix::bt601 ? SWS_CS_ITU601 : SWS_CS_ITU709;
        if (!prepareScaler(picture.width(), picture.height(), format, fullRange, matrix, placed)) return false;
        const bool bars = placed.width != settings_.width || placed.height != settings_.height;
        if (bars) blacken();

        const auto lock = picture.lock(true);
        const std::uint8_t* planes[4] = {};
        int strides[4] = {};
        for (std::size_t i = 0; i < picture.planeCount(); ++i) {
            planes[i] = picture.baseAddress(i);
            strides[i] = static_cast<int>(picture.bytesPerRow(i));
            if (!planes[i]) return false;
        }
        std::uint8_t* target[4] = {
            frame_->data[0] + placed.y * frame_->linesize[0] + placed.x,
            frame_->data[1] + placed.y / 2 * frame_->linesize[1] + placed.x / 2,
            frame_->data[2] + placed.y / 2 * frame_->linesize[2] + placed.x / 2,
            nullptr,
        };
        return sws_scale(scaler_, planes, strides, 0, picture.height(), target, frame_->linesize) == placed.height;
    }

    // Full-range black: luma 0, chroma at its middle.
    void blacken() {
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? settings_.height : settings_.height / 2;
            std::memset(frame_->data[plane], plane == 0 ? 0 : 128,
                        static_cast<std::size_t>(frame_->linesize[plane]) * rows);
        }
    }

    bool prepareScaler(int width, int height, AVPixelFormat format, bool fullRange, int matrix,
                       const Placement& placed) {
        const Key key{width, height, format, fullRange, matrix, placed};
        if (scaler_ && key == key_) return true;
        sws_freeContext(scaler_);
        scaler_ = sws_alloc_context();
        if (!scaler_) return false;
        av_opt_set_int(scaler_, "srcw", width, 0);
        av_opt_set_int(scaler_, "srch", height, 0);
        av_opt_set_int(scaler_, "src_format", format, 0);
        av_opt_set_int(scaler_, "dstw", placed.width, 0);
        av_opt_set_int(scaler_, "dsth", placed.height, 0);
        av_opt_set_int(scaler_, "dst_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(scaler_, "src_range", fullRange ? 1 : 0, 0);
        av_opt_set_int(scaler_, "dst_range", 1, 0);
        av_opt_set_int(scaler_, "sws_flags", SWS_BILINEAR, 0);
        if (sws_init_context(scaler_, nullptr, nullptr) < 0) {
            sws_freeContext(scaler_);
            scaler_ = nullptr;
            return false;
        }
        sws_setColorspaceDetails(scaler_, sws_getCoefficients(matrix), fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_ITU709), 1, 0, 1 << 16, 1 << 16);
        key_ = key;
        return true;
    }

    struct Key {
        int width = 0, height = 0;
        AVPixelFormat format = AV_PIX_FMT_NONE;
        bool fullRange = false;
        int matrix = 0;
        Placement placed;
        friend bool operator==(const Key&, const Key&) = default;
    };

    const MovieVideoSettings settings_;
    RetimedPictures& retimed_;
    ffmpeg::Frame frame_;
    SwsContext* scaler_ = nullptr;
    Key key_;
    // The frame, at the expected rate, of the last picture sent.
    std::optional<std::int64_t> lastFrame_;
};

}  // namespace

int TrackEncoder::send(const AVFrame* frame) {
    AVCodecContext* context = context_.get();
    if (int result = avcodec_send_frame(context, frame); result < 0 && result != AVERROR_EOF) return result;
    int result;
    while ((result = avcodec_receive_packet(context, packet_.get())) == 0) {
        const int written = sink_(*packet_, *context);
        av_packet_unref(packet_.get());
        if (written < 0) return written;
    }
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF ? 0 : result;
}

std::unique_ptr<TrackEncoder> makeVideoEncoder(const MovieVideoSettings& settings, PacketSink sink,
                                               RetimedPictures& retimed) {
    return std::make_unique<VideoEncoder>(settings, std::move(sink), retimed);
}

}  // namespace sorven::movie_writer_detail
