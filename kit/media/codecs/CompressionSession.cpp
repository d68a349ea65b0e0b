#include "kit/media/codecs/CompressionSession.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <string>

#include "kit/media/codecs/FfmpegSupport.h"
#include "kit/media/codecs/NalUnits.h"
#include "kit/media/ffmpeg/FFmpegFrames.h"

namespace sorven {

using namespace codecs_detail;

namespace {
// Information flag of a frame the encoder dropped.
constexpr std::uint32_t frameDroppedFlag = 1u << 1;
}  // namespace

struct CompressionSession::Codec {
    CodecContextPtr context;
    FramePtr frame;
    PacketPtr packet;
    PictureConverter converter;
};

Result<std::unique_ptr<CompressionSession>> CompressionSession::create(std::int32_t width, std::int32_t height,
                                                                       std::uint32_t codecType) {
    if (codecType != VideoCodecType::hevc && codecType != VideoCodecType::h264)
        return makeCodecError(CodecStatus::codecNotFound);
    // Both encoders need even sides for 4:2:0 pictures.
    if (width < 16 || height < 16 || width > PixelBuffer::maxDimension || height > PixelBuffer::maxDimension ||
        width % 2 || height % 2)
        return makeCodecError(CodecStatus::parameterError);
    return std::unique_ptr<CompressionSession>(new CompressionSession(width, height, codecType));
}

CompressionSession::CompressionSession(std::int32_t width, std::int32_t height, std::uint32_t codecType)
    : width_(width), height_(height), codecType_(codecType) {
    settings_.profileLevel =
        codecType == VideoCodecType::hevc ? ProfileLevel::hevcMainAutoLevel : ProfileLevel::h264MainAutoLevel;
}

CompressionSession::~CompressionSession() { close(); }

CodecStatusCode CompressionSession::setRealTime(bool realTime) {
    if (codec_) return CodecStatus::parameterError;
    settings_.realTime = realTime;
    return noErr;
}

CodecStatusCode CompressionSession::setAllowFrameReordering(bool allow) {
    if (codec_) return CodecStatus::parameterError;
    settings_.allowFrameReordering = allow;
    return noErr;
}

CodecStatusCode CompressionSession::setProfileLevel(ProfileLevel profileLevel) {
    const bool matches = (profileLevel == ProfileLevel::hevcMainAutoLevel) == (codecType_ == VideoCodecType::hevc);
    if (codec_ || !matches) return CodecStatus::parameterError;
    settings_.profileLevel = profileLevel;
    return noErr;
}

CodecStatusCode CompressionSession::setAverageBitRate(std::int64_t bitsPerSecond) {
    if (bitsPerSecond < 0) return CodecStatus::parameterError;
    if (settings_.averageBitRate == bitsPerSecond) return noErr;
    settings_.averageBitRate = bitsPerSecond;
    reopenBeforeNextFrame_ = codec_ != nullptr;
    return noErr;
}

CodecStatusCode CompressionSession::setMaxKeyFrameInterval(std::int32_t frames) {
    if (codec_ || frames < 0) return CodecStatus::parameterError;
    settings_.maxKeyFrameInterval = frames;
    return noErr;
}

CodecStatusCode CompressionSession::setExpectedFrameRate(std::int32_t framesPerSecond) {
    if (framesPerSecond <= 0 || framesPerSecond > 1000) return CodecStatus::parameterError;
    if (settings_.expectedFrameRate == framesPerSecond) return noErr;
    settings_.expectedFrameRate = framesPerSecond;
    reopenBeforeNextFrame_ = codec_ != nullptr;
    return noErr;
}

CodecStatusCode CompressionSession::prepareToEncodeFrames() {
    if (invalidated_) return CodecStatus::invalidSession;
    return codec_ ? noErr : open();
}

CodecStatusCode CompressionSession::open() {
    ffmpeg::quietLog();
    const bool hevc = codecType_ == VideoCodecType::hevc;
    const AVCodec* encoder = avcodec_find_encoder_by_name(hevc ? "libx265" : "libx264");
    if (!encoder) return CodecStatus::codecNotFound;
    auto codec = std::make_unique<Codec>();
    codec->context.reset(avcodec_alloc_context3(encoder));
    codec->frame.reset(av_frame_alloc());
    codec->packet.reset(av_packet_alloc());
    if (!codec->context || !codec->frame || !codec->packet) return CodecStatus::allocationFailed;

    const Settings& s = settings_;
    AVCodecContext* context = codec->context.get();
    context->width = width_;
    context->height = height_;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational{1, s.expectedFrameRate};
    context->framerate = AVRational{s.expectedFrameRate, 1};
    context->bit_rate = s.averageBitRate;
    context->gop_size = s.maxKeyFrameInterval > 0 ? s.maxKeyFrameInterval : -1;
    context->keyint_min = s.maxKeyFrameInterval;
    if (!s.allowFrameReordering) context->max_b_frames = 0;
    // The parameter sets go into the format description, not into frames.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The pictures are full-range BT.709 ('420f'), and the stream says so.
    context->color_range = AVCOL_RANGE_JPEG;
    context->colorspace = AVCOL_SPC_BT709;
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    context->thread_count = 0;

    void* options = context->priv_data;
    av_opt_set(options, "preset", "ultrafast", 0);
    if (s.realTime) av_opt_set(options, "tune", "zerolatency", 0);
    av_opt_set(options, "profile", "main", 0);
    const std::string keyint =
        s.maxKeyFrameInterval > 0 ? std::to_string(s.maxKeyFrameInterval) : std::string(hevc ? "-1" : "infinite");
    std::string params;
    if (hevc) {
        // Closed GOPs with a key frame exactly every keyint frames, and no
        // encoder-information SEI; one frame thread keeps one frame in flight.
        params = "keyint=" + keyint + ":min-keyint=" + keyint + ":open-gop=0:info=0:log-level=error";
        if (s.realTime) params += ":frame-threads=1";
        if (!s.allowFrameReordering) params += ":bframes=0";
        av_opt_set(options, "x265-params", params.c_str(), 0);
    } else {
        params = "keyint=" + keyint + ":min-keyint=" + keyint + ":scenecut=0";
        if (!s.allowFrameReordering) params += ":bframes=0";
        av_opt_set(options, "x264-params", params.c_str(), 0);
    }
    if (const int result = avcodec_open2(context, encoder, nullptr); result < 0) return result;

    AVFrame* frame = codec->frame.get();
    frame->format = context->pix_fmt;
    frame->width = width_;
    frame->height = height_;
    frame->color_range = AVCOL_RANGE_JPEG;
    if (const int result = av_frame_get_buffer(frame, 0); result < 0) return result;

    std::vector<ByteBuffer> sets;
    const auto units = annexBNalUnits({context->extradata, static_cast<std::size_t>(context->extradata_size)});
    for (int type : hevc ? std::vector<int>{32, 33, 34} : std::vector<int>{7, 8}) {
        for (const auto& unit : units) {
            const int unitType = hevc ? (unit[0] >> 1) & 0x3F : unit[0] & 0x1F;
            if (unitType == type) {
                sets.push_back(ByteBuffer::copy(unit));
                break;
            }
        }
    }
    auto description = FormatDescription::makeVideo(codecType_, {width_, height_}, std::move(sets),
                                                    static_cast<int>(lengthPrefixSize));
    if (!description) return statusOf(description.error());
    formatDescription_ = std::move(*description);
    codec_ = std::move(codec);
    reopenBeforeNextFrame_ = false;
    return noErr;
}

void CompressionSession::close() { codec_.reset(); }

CodecStatusCode CompressionSession::encodeFrame(const PixelBuffer& pixelBuffer, MediaTime presentationTime,
                                                OutputHandler handler) {
    if (invalidated_) return CodecStatus::invalidSession;
    if (pixelBuffer.width() != width_ || pixelBuffer.height() != height_) return CodecStatus::parameterError;
    if (codec_ && reopenBeforeNextFrame_) {
        drain(true);
        close();
    }
    if (!codec_)
        if (const auto status = open(); status != noErr) return status;

    AVFrame* frame = codec_->frame.get();
    if (const int result = av_frame_make_writable(frame); result < 0) return result;
    if (const auto status = codec_->converter.toFrame(pixelBuffer, *frame); status != noErr) return status;
    frame->pts = nextNumber_;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    pending_.push_back({nextNumber_++, presentationTime, std::move(handler)});
    if (const int result = avcodec_send_frame(codec_->context.get(), frame); result < 0) {
        pending_.pop_back();
        return result;
    }
    return drain(false);
}

CodecStatusCode CompressionSession::completeFrames() {
    if (invalidated_) return CodecStatus::invalidSession;
    if (!codec_) return noErr;
    const auto status = drain(true);
    close();
    return status;
}

void CompressionSession::invalidate() {
    close();
    pending_.clear();
    invalidated_ = true;
}

CodecStatusCode CompressionSession::drain(bool flush) {
    AVCodecContext* context = codec_->context.get();
    if (flush) avcodec_send_frame(context, nullptr);
    AVPacket* packet = codec_->packet.get();
    int result;
    while ((result = avcodec_receive_packet(context, packet)) == 0) {
        deliver(*packet);
        av_packet_unref(packet);
    }
    if (flush) {
        // What never came out was dropped by the encoder.
        auto dropped = std::move(pending_);
        pending_.clear();
        for (auto& entry : dropped) entry.handler(noErr, frameDroppedFlag, std::nullopt);
    }
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF ? noErr : result;
}

void CompressionSession::deliver(const AVPacket& packet) {
    const auto match = std::find_if(pending_.begin(), pending_.end(),
                                    [&](const Pending& entry) { return entry.number == packet.pts; });
    if (match == pending_.end()) return;
    Pending entry = std::move(*match);
    pending_.erase(match);

    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(packet.size) + 64);
    for (const auto& unit : annexBNalUnits({packet.data, static_cast<std::size_t>(packet.size)}))
        appendLengthPrefixed(bytes, unit);
    const std::size_t size = bytes.size();
    SampleTimingInfo timing;
    timing.presentationTimeStamp = entry.presentationTime;
    auto sample =
        SampleBuffer::make(BlockBuffer(ByteBuffer(std::move(bytes))), formatDescription_, 1, {timing}, {size});
    if (!sample) {
        entry.handler(statusOf(sample.error()), 0, std::nullopt);
        return;
    }
    sample->attachments().notSync = (packet.flags & AV_PKT_FLAG_KEY) == 0;
    entry.handler(noErr, 0, std::move(*sample));
}

}  // namespace sorven
