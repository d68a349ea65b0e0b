/*
 * Turns pictures into H.264 packets. make() configures and opens the encoder; encode() gets a
 * frame from frameFor(), stamps its time and passes it through send() to the shared encode loop,
 * and flush() takes the same path without a frame. A picture that already fits is wrapped and kept
 * mapped until FFmpeg lets go of it, while others are scaled into a reused NV12 frame. After
 * flush() the encoder accepts no further pictures.
 */
#include "kit/live/broadcast/RtmpVideoEncoder.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "kit/core/Log.h"
#include "kit/live/broadcast/FFmpegText.h"
#include "kit/media/ffmpeg/FFmpegFrames.h"

namespace sorven {
namespace {

// Keeps the picture (and its CPU mapping) alive for as long as the encoder
// holds the frame that points into it.
struct HeldPicture {
    PixelBuffer picture;
    // Declared after the picture so that it is destroyed first: the mapping ends while the picture
    // still exists.
    PixelBuffer::Lock lock;
};

// FFmpeg calls this when the last reference to the wrapped buffer goes, which can be after
// encode() has returned.
void releaseHeld(void* opaque, std::uint8_t*) { delete static_cast<HeldPicture*>(opaque); }

}  // namespace

std::unique_ptr<RtmpVideoEncoder> RtmpVideoEncoder::make(const RtmpVideoSettings& settings, std::string& error) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        error = "libx264 is not available";
        return nullptr;
    }
    std::unique_ptr<RtmpVideoEncoder> encoder(new RtmpVideoEncoder);
    encoder->context_.reset(avcodec_alloc_context3(codec));
    encoder->packet_ = ffmpeg::makePacket();
    AVCodecContext& c = *encoder->context_;
    c.width = settings.width;
    c.height = settings.height;
    c.pix_fmt = AV_PIX_FMT_NV12;
    c.color_range = AVCOL_RANGE_JPEG;
    c.colorspace = AVCOL_SPC_BT709;
    c.color_primaries = AVCOL_PRI_BT709;
    c.color_trc = AVCOL_TRC_BT709;
    c.time_base = timeBase;
    c.framerate = {settings.expectedFrameRate, 1};
    c.bit_rate = settings.bitRate;
    c.rc_max_rate = settings.bitRate;
    // Holds one second of video at the full rate: 4,500,000 bits with the default settings.
    c.rc_buffer_size = static_cast<int>(settings.bitRate);
    // Counted in frames: 2 seconds at 30 frames a second make 60. The spacing in seconds holds
    // only if pictures arrive at the expected rate.
    c.gop_size = settings.keyFrameIntervalSeconds * settings.expectedFrameRate;
    c.keyint_min = c.gop_size;
    // FLV carries the parameter sets once, in the stream's header.
    c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // These options must be set before the encoder is opened. libx264 checks the names then, so an
    // unknown preset or tune shows up as a failure of avcodec_open2.
    av_opt_set(c.priv_data, "profile", settings.profile.c_str(), 0);
    av_opt_set(c.priv_data, "preset", settings.preset.c_str(), 0);
    av_opt_set(c.priv_data, "tune", settings.tune.c_str(), 0);
    // Key frames exactly every interval, whatever the scene does.
    av_opt_set(c.priv_data, "x264-params", "scenecut=0", 0);
    if (const int status = avcodec_open2(&c, codec, nullptr); status < 0) {
        error = ffmpegText(status);
        return nullptr;
    }
    return encoder;
}

RtmpVideoEncoder::~RtmpVideoEncoder() = default;

ffmpeg::Frame RtmpVideoEncoder::frameFor(const PixelBuffer& picture) {
    const AVCodecContext& c = *context_;
    const AVPixelFormat format = ffmpeg::pixelFormat(picture.pixelFormat());
    if (format == AV_PIX_FMT_NONE) {
        Log::error("RTMP stream cannot send pictures of format " + picture.pixelFormatName(), true);
        return nullptr;
    }
    // Owned here at first, so each early return releases the mapping. On the conversion path it
    // lasts until the function ends, after sws_scale has read the planes.
    auto held = std::make_unique<HeldPicture>(HeldPicture{picture, picture.lock(true)});
    const std::size_t planes = picture.planeCount();
    for (std::size_t p = 0; p < planes; ++p) {
        if (!picture.baseAddress(p)) {
            Log::error("RTMP stream got a picture the CPU cannot read", true);
            return nullptr;
        }
    }
    auto frame = ffmpeg::makeFrame();
    frame->format = format;
    frame->width = picture.width();
    frame->height = picture.height();
    for (std::size_t p = 0; p < planes; ++p) {
        frame->data[p] = const_cast<std::uint8_t*>(picture.baseAddress(p));
        frame->linesize[p] = static_cast<int>(picture.bytesPerRow(p));
    }
    if (format == AV_PIX_FMT_NV12 && frame->width == c.width && frame->height == c.height) {
        frame->color_range = picture.pixelFormat() == PixelFormat::nv12FullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        HeldPicture* raw = held.release();
        // The buffer exists for its release callback, not its size: the planes stay where the
        // picture has them. Without a reference-counted buffer FFmpeg would copy the frame when it
        // is sent.
        frame->buf[0] = av_buffer_create(frame->data[0], 1, releaseHeld, raw, AV_BUFFER_FLAG_READONLY);
        if (!frame->buf[0]) {
            // No buffer was made, so the callback will not run and the released pointer must be
            // deleted by hand.
            delete raw;
            return nullptr;
        }
        return frame;
    }
    // Another size or format: convert into the encoder's own picture.
    const int key[3] = {format, frame->width, frame->height};
    // The output side is fixed for the encoder's life, so only a change of source format or size
    // needs a new scaler. One that could not be made is tried again at the next picture.
    if (!scaler_ || key[0] != scalerSource_[0] || key[1] != scalerSource_[1] || key[2] != scalerSource_[2]) {
        scaler_.reset(sws_getContext(frame->width, frame->height, format, c.width, c.height, AV_PIX_FMT_NV12,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr));
        std::copy(key, key + 3, scalerSource_);
    }
    if (!scaled_) {
        scaled_ = ffmpeg::makeFrame();
        scaled_->format = AV_PIX_FMT_NV12;
        scaled_->width = c.width;
        scaled_->height = c.height;
        if (av_frame_get_buffer(scaled_.get(), 0) < 0) scaled_.reset();
    }
    // The encoder may still hold the previous scaled picture. Making the frame writable then moves
    // it to a fresh buffer instead of overwriting pixels in use.
    if (!scaler_ || !scaled_ || av_frame_make_writable(scaled_.get()) < 0) return nullptr;
    sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, scaled_->data, scaled_->linesize);
    scaled_->color_range = AVCOL_RANGE_JPEG;
    auto out = ffmpeg::makeFrame();
    // The new frame shares the pixels but has its own time and reference, so `scaled_` stays here
    // for reuse.
    if (av_frame_ref(out.get(), scaled_.get()) < 0) return nullptr;
    return out;
}

int RtmpVideoEncoder::encode(const PixelBuffer& picture, std::int64_t ptsMilliseconds, const RtmpPacketSink& sink) {
    auto frame = frameFor(picture);
    // Reported as success so that one unusable picture does not count as a failed encoder.
    if (!frame) return 0;
    frame->pts = ptsMilliseconds;
    return send(frame.get(), sink);
}

int RtmpVideoEncoder::flush(const RtmpPacketSink& sink) { return send(nullptr, sink); }

int RtmpVideoEncoder::send(AVFrame* frame, const RtmpPacketSink& sink) {
    return encodeIntoSink(*context_, frame, *packet_, sink);
}

}  // namespace sorven
