// The FrameEncoders over FFmpeg: libx265 and libx264 on the CPU, and the
// VAAPI HEVC encoder, which takes its pictures in GPU surfaces. Both are
// configured alike from the session's properties, so a fallback from the
// hardware to libx265 keeps the stream's shape: no frame reordering, closed
// GOPs with a key frame every `maxKeyFrameInterval` frames, Main profile,
// parameter sets out of band, full-range BT.709.
#include <algorithm>
#include <string>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

#include "kit/media/FormatDescription.h"
#include "kit/media/codecs/FfmpegSupport.h"
#include "kit/media/codecs/FrameEncoder.h"
#include "kit/media/codecs/NalUnits.h"
#include "kit/media/ffmpeg/FFmpegFrames.h"

namespace sorven {

using namespace codecs_detail;

namespace {

bool isHevcParameterSet(std::span<const std::uint8_t> unit) {
    const int type = (unit[0] >> 1) & 0x3F;
    return type == 32 || type == 33 || type == 34;
}

ByteBuffer withoutParameterSets(const ByteBuffer& data) {
    const auto units = annexBNalUnits(data.span());
    if (std::none_of(units.begin(), units.end(), isHevcParameterSet)) return data;
    std::vector<std::uint8_t> kept;
    kept.reserve(data.size());
    for (const auto& unit : units)
        if (!isHevcParameterSet(unit)) appendAnnexB(kept, unit);
    return ByteBuffer(std::move(kept));
}

// What both kinds share: the codec context, its packet, the settings every
// encoder is given, and the way packets come out.
class FfmpegFrameEncoder : public FrameEncoder {
public:
    std::span<const std::uint8_t> parameterSets() const override {
        return {context_->extradata, static_cast<std::size_t>(std::max(context_->extradata_size, 0))};
    }

    CodecStatusCode sendEnd() override { return sendFrame(nullptr); }

    Result<std::optional<EncodedPacket>> receive() override {
        AVPacket* packet = packet_.get();
        const int result = avcodec_receive_packet(context_.get(), packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return std::optional<EncodedPacket>();
        if (result < 0) return makeCodecError(result);
        EncodedPacket encoded{packetBytes(*packet), packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0};
        av_packet_unref(packet);
        return std::optional<EncodedPacket>(std::move(encoded));
    }

protected:
    // Allocates the context and sets what every encoder shares.
    CodecStatusCode prepare(const AVCodec* codec, const EncoderConfiguration& c) {
        context_.reset(avcodec_alloc_context3(codec));
        packet_.reset(av_packet_alloc());
        if (!context_ || !packet_) return CodecStatus::allocationFailed;
        AVCodecContext* context = context_.get();
        context->width = c.width;
        context->height = c.height;
        context->time_base = AVRational{1, c.expectedFrameRate};
        context->framerate = AVRational{c.expectedFrameRate, 1};
        context->bit_rate = c.averageBitRate;
        context->gop_size = c.maxKeyFrameInterval > 0 ? c.maxKeyFrameInterval : -1;
        context->keyint_min = c.maxKeyFrameInterval;
        if (!c.allowFrameReordering) context->max_b_frames = 0;
        // The parameter sets go into the format description, not into frames.
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // The pictures are full-range BT.709 ('420f'), and the stream says so.
        context->color_range = AVCOL_RANGE_JPEG;
        context->colorspace = AVCOL_SPC_BT709;
        context->color_primaries = AVCOL_PRI_BT709;
        context->color_trc = AVCOL_TRC_BT709;
        return noErr;
    }

    CodecStatusCode sendFrame(const AVFrame* frame) {
        const int result = avcodec_send_frame(context_.get(), frame);
        return result < 0 ? result : noErr;
    }

    CodecContextPtr context_;
    PacketPtr packet_;
    PictureConverter converter_;
};

class SoftwareFrameEncoder final : public FfmpegFrameEncoder {
public:
    CodecStatusCode open(const EncoderConfiguration& c) {
        if (const auto status = openCodec(c); status != noErr || !c.realTime) return status;
        warmUp();
        return openCodec(c);
    }

    std::string description() const override { return name_; }
    bool isHardware() const override { return false; }

    CodecStatusCode send(const PixelBuffer& picture, std::int64_t number, bool keyFrame) override {
        AVFrame* frame = frame_.get();
        if (const int result = av_frame_make_writable(frame); result < 0) return result;
        if (const auto status = converter_.toFrame(picture, *frame); status != noErr) return status;
        frame->pts = number;
        frame->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        return sendFrame(frame);
    }

    // Pictures put through the throw-away encoder at opening.
    static constexpr int warmUpPictures = 8;

private:
    CodecStatusCode openCodec(const EncoderConfiguration& c) {
        const bool hevc = c.codecType == VideoCodecType::hevc;
        name_ = hevc ? "libx265" : "libx264";
        const AVCodec* encoder = avcodec_find_encoder_by_name(name_);
        if (!encoder) return CodecStatus::codecNotFound;
        if (const auto status = prepare(encoder, c); status != noErr) return status;
        frame_.reset(av_frame_alloc());
        if (!frame_) return CodecStatus::allocationFailed;

        AVCodecContext* context = context_.get();
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->thread_count = 0;
        void* options = context->priv_data;
        av_opt_set(options, "preset", "ultrafast", 0);
        if (c.realTime) av_opt_set(options, "tune", "zerolatency", 0);
        av_opt_set(options, "profile", "main", 0);
        const std::string keyint =
            c.maxKeyFrameInterval > 0 ? std::to_string(c.maxKeyFrameInterval) : std::string(hevc ? "-1" : "infinite");
        std::string params;
        if (hevc) {
            // Closed GOPs with a key frame exactly every keyint frames, and no
            // encoder-information SEI; one frame thread keeps one frame in flight.
            params = "keyint=" + keyint + ":min-keyint=" + keyint + ":open-gop=0:info=0:log-level=error";
            // A key frame asked for must be one a decoder can start on.
            av_opt_set_int(options, "forced-idr", 1, 0);
            if (c.realTime) params += ":frame-threads=1";
            if (!c.allowFrameReordering) params += ":bframes=0";
            av_opt_set(options, "x265-params", params.c_str(), 0);
        } else {
            params = "keyint=" + keyint + ":min-keyint=" + keyint + ":scenecut=0";
            av_opt_set_int(options, "forced-idr", 1, 0);
            if (!c.allowFrameReordering) params += ":bframes=0";
            av_opt_set(options, "x264-params", params.c_str(), 0);
        }
        if (const int result = avcodec_open2(context, encoder, nullptr); result < 0) return result;

        AVFrame* frame = frame_.get();
        frame->format = context->pix_fmt;
        frame->width = c.width;
        frame->height = c.height;
        frame->color_range = AVCOL_RANGE_JPEG;
        const int result = av_frame_get_buffer(frame, 0);
        return result < 0 ? result : noErr;
    }

    // The first pictures an encoder of this size ever makes take many times
    // a usual one's time (seconds on a busy machine), as the memory for its
    // reference pictures and its threads' work areas is first touched: in a
    // live stream, a stall at its start, or when the first viewer joins an
    // encoder that has waited idle since it opened. So a real-time encoder
    // is opened once, given a few throw-away pictures (a plain gradient),
    // closed, and opened again: the new one finds that memory ready, and
    // starts from scratch, its rate control untouched by the throw-away
    // pictures and its stream the same as without them. A failure here only
    // leaves the cost to the first real pictures.
    void warmUp() {
        AVFrame* frame = frame_.get();
        for (int i = 0; i < warmUpPictures; ++i) {
            if (av_frame_make_writable(frame) < 0) return;
            for (int plane = 0; plane < 3; ++plane) {
                const int width = plane ? (frame->width + 1) / 2 : frame->width;
                const int height = plane ? (frame->height + 1) / 2 : frame->height;
                for (int y = 0; y < height; ++y) {
                    std::uint8_t* row = frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
                    for (int x = 0; x < width; ++x)
                        row[x] = plane ? 128 : static_cast<std::uint8_t>(16 + (x + y + 8 * i) % 220);
                }
            }
            frame->pts = i - warmUpPictures;
            frame->pict_type = i == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            if (sendFrame(frame) != noErr) return;
            for (;;) {
                auto received = receive();
                if (!received || !*received) break;
            }
        }
    }

    const char* name_ = "";
    FramePtr frame_;
};

class VaapiFrameEncoder final : public FfmpegFrameEncoder {
public:
    CodecStatusCode open(const EncoderConfiguration& c, const std::string& renderNode) {
        renderNode_ = renderNode;
        const AVCodec* encoder = avcodec_find_encoder_by_name("hevc_vaapi");
        if (!encoder) return CodecStatus::codecNotFound;
        AVBufferRef* device = nullptr;
        if (const int result = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, renderNode.c_str(), nullptr, 0);
            result < 0)
            return result;
        device_.reset(device);
        if (const auto status = prepare(encoder, c); status != noErr) return status;

        // The surfaces the pictures are uploaded into: NV12, as the pictures are.
        surfaces_.reset(av_hwframe_ctx_alloc(device_.get()));
        if (!surfaces_) return CodecStatus::allocationFailed;
        auto* frames = reinterpret_cast<AVHWFramesContext*>(surfaces_->data);
        frames->format = AV_PIX_FMT_VAAPI;
        frames->sw_format = AV_PIX_FMT_NV12;
        frames->width = c.width;
        frames->height = c.height;
        frames->initial_pool_size = 8;
        if (const int result = av_hwframe_ctx_init(surfaces_.get()); result < 0) return result;

        AVCodecContext* context = context_.get();
        context->pix_fmt = AV_PIX_FMT_VAAPI;
        context->hw_frames_ctx = av_buffer_ref(surfaces_.get());
        if (!context->hw_frames_ctx) return CodecStatus::allocationFailed;
        context->profile = FF_PROFILE_HEVC_MAIN;
        // One picture in flight in real time, as libx265 keeps it.
        if (c.realTime) av_opt_set_int(context->priv_data, "async_depth", 1, 0);
        if (const int result = avcodec_open2(context, encoder, nullptr); result < 0) return result;

        upload_.reset(av_frame_alloc());
        surface_.reset(av_frame_alloc());
        if (!upload_ || !surface_) return CodecStatus::allocationFailed;
        return noErr;
    }

    std::string description() const override { return "hevc_vaapi on " + renderNode_; }
    bool isHardware() const override { return true; }

    // VAAPI writes the parameter sets in front of every IDR picture even with
    // a global header; they are taken out, so a key frame holds its own units
    // only, as libx265's do, and the sets go in front of it once.
    Result<std::optional<EncodedPacket>> receive() override {
        auto received = FfmpegFrameEncoder::receive();
        if (received && *received && (*received)->keyFrame) (*received)->data = withoutParameterSets((*received)->data);
        return received;
    }

    CodecStatusCode send(const PixelBuffer& picture, std::int64_t number, bool keyFrame) override {
        if (picture.width() != context_->width || picture.height() != context_->height)
            return CodecStatus::parameterError;
        AVFrame* surface = surface_.get();
        av_frame_unref(surface);
        if (const int result = av_hwframe_get_buffer(surfaces_.get(), surface, 0); result < 0) return result;
        if (const auto status = upload(picture, *surface); status != noErr) return status;
        surface->pts = number;
        // FFmpeg's VAAPI encoders start an IDR picture on an intra frame asked for.
        surface->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        surface->color_range = AVCOL_RANGE_JPEG;
        const auto status = sendFrame(surface);
        av_frame_unref(surface);
        return status;
    }

private:
    // A full-range BT.709 NV12 picture, what the stream says it carries, goes
    // up from its own planes; any other is converted into an NV12 frame first.
    CodecStatusCode upload(const PixelBuffer& picture, AVFrame& surface) {
        AVFrame* upload = upload_.get();
        const auto color = picture.colorDescription();
        if (picture.pixelFormat() == PixelFormat::nv12FullRange && color.range == ColorRange::full &&
            color.matrix == ColorMatrix::bt709) {
            av_frame_unref(upload);
            upload->format = AV_PIX_FMT_NV12;
            upload->width = picture.width();
            upload->height = picture.height();
            const auto lock = picture.lock(true);
            for (int plane = 0; plane < 2; ++plane) {
                upload->data[plane] = const_cast<std::uint8_t*>(picture.baseAddress(static_cast<std::size_t>(plane)));
                upload->linesize[plane] = static_cast<int>(picture.bytesPerRow(static_cast<std::size_t>(plane)));
                if (!upload->data[plane]) return CodecStatus::unsupportedFormat;
            }
            const int result = av_hwframe_transfer_data(&surface, upload, 0);
            av_frame_unref(upload);
            return result < 0 ? result : noErr;
        }
        if (upload->format != AV_PIX_FMT_NV12 || !upload->buf[0]) {
            av_frame_unref(upload);
            upload->format = AV_PIX_FMT_NV12;
            upload->width = context_->width;
            upload->height = context_->height;
            if (const int result = av_frame_get_buffer(upload, 0); result < 0) return result;
        }
        if (const int result = av_frame_make_writable(upload); result < 0) return result;
        if (const auto status = converter_.toFrame(picture, *upload); status != noErr) return status;
        const int result = av_hwframe_transfer_data(&surface, upload, 0);
        return result < 0 ? result : noErr;
    }

    std::string renderNode_;
    BufferRefPtr device_;
    BufferRefPtr surfaces_;
    FramePtr upload_;   // the picture's planes, or its conversion to NV12
    FramePtr surface_;  // the GPU surface it goes up into
};

}  // namespace

Result<std::unique_ptr<FrameEncoder>> openSoftwareEncoder(const EncoderConfiguration& configuration) {
    if (configuration.codecType != VideoCodecType::hevc && configuration.codecType != VideoCodecType::h264)
        return makeCodecError(CodecStatus::codecNotFound);
    ffmpeg::quietLog();
    auto encoder = std::make_unique<SoftwareFrameEncoder>();
    if (const auto status = encoder->open(configuration); status != noErr) return makeCodecError(status);
    return std::unique_ptr<FrameEncoder>(std::move(encoder));
}

HardwareEncoderFactory vaapiEncoderFactory(std::optional<std::string> renderNode) {
    return [renderNode = std::move(renderNode)](
               const EncoderConfiguration& configuration) -> Result<std::unique_ptr<FrameEncoder>> {
        if (configuration.codecType != VideoCodecType::hevc) return makeCodecError(CodecStatus::codecNotFound);
        const auto node = renderNode ? renderNode : firstRenderNode();
        if (!node) return makeCodecError(CodecStatus::codecNotFound);
        ffmpeg::quietLog();
        auto encoder = std::make_unique<VaapiFrameEncoder>();
        if (const auto status = encoder->open(configuration, *node); status != noErr) return makeCodecError(status);
        return std::unique_ptr<FrameEncoder>(std::move(encoder));
    };
}

}  // namespace sorven
