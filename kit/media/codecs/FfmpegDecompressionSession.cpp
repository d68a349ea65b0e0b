// Decoding sessions over libavcodec. Samples arrive in Annex B, the form
// they travel in, and are gathered into the decoder's padded packet as they
// are; decoded frames are converted into '420f' pixel buffers from a pool,
// full range, before the handler sees them.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

extern "C" {
#include <libavutil/hwcontext.h>
}

#include "kit/media/PixelBufferPool.h"
#include "kit/media/codecs/DecompressionSession.h"
#include "kit/media/codecs/FfmpegSupport.h"
#include "kit/media/codecs/NalUnits.h"
#include "kit/media/ffmpeg/FFmpegFrames.h"

namespace sorven {

using namespace codecs_detail;

namespace {

// The first render node: where VAAPI can run at all.
constexpr const char* renderNode = "/dev/dri/renderD128";

struct BufferRefDeleter {
    void operator()(AVBufferRef* ref) const { av_buffer_unref(&ref); }
};
using BufferRefPtr = std::unique_ptr<AVBufferRef, BufferRefDeleter>;

AVPixelFormat preferVaapi(AVCodecContext*, const AVPixelFormat* formats) {
    const AVPixelFormat* software = formats;
    for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f) {
        if (*f == AV_PIX_FMT_VAAPI) return *f;
        software = f;
    }
    return *software;
}

bool decoderHasVaapi(const AVCodec* codec) {
    for (int i = 0;; ++i) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
        if (!config) return false;
        if (config->device_type == AV_HWDEVICE_TYPE_VAAPI &&
            (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX))
            return true;
    }
}

// The first slice of an H.264 IDR picture: type 5 with first_mb_in_slice 0
// (ue(v) 0 is the single bit 1).
bool startsH264IdrPicture(std::span<const std::uint8_t> unit) {
    return unit.size() > 1 && (unit[0] & 0x1F) == 5 && (unit[1] & 0x80);
}

class FfmpegDecompressionSession final : public DecompressionSession {
public:
    static Result<std::shared_ptr<DecompressionSession>> make(const FormatDescription& format,
                                                              const std::optional<DecoderSpecification>& specification,
                                                              const DestinationImageBufferAttributes& attributes);

    bool canAcceptFormatDescription(const FormatDescription& format) const override {
        if (format.mediaSubType() != format_.mediaSubType()) return false;
        if (format.parameterSetCount() != format_.parameterSetCount()) return false;
        for (std::size_t i = 0; i < format.parameterSetCount(); ++i)
            if (format.parameterSet(i) != format_.parameterSet(i)) return false;
        return true;
    }

    CodecStatusCode decodeFrame(const SampleBuffer& sample, std::uint32_t flags, std::uint32_t* infoFlagsOut,
                                const DecompressionOutputHandler& handler) override;

    void invalidate() override {
        context_.reset();
        pool_.reset();
    }

    std::optional<bool> usingHardwareAcceleratedVideoDecoder() const override { return hardware_; }

private:
    explicit FfmpegDecompressionSession(FormatDescription format, DestinationImageBufferAttributes attributes)
        : format_(std::move(format)), attributes_(attributes) {}
    CodecStatusCode openContext();
    CodecStatusCode output(AVFrame* frame, std::uint32_t flags, const DecompressionOutputHandler& handler);
    std::shared_ptr<PixelBufferPool> poolFor(Size<std::int64_t> size);

    const FormatDescription format_;
    const DestinationImageBufferAttributes attributes_;
    const AVCodec* decoder_ = nullptr;
    CodecContextPtr context_;
    BufferRefPtr hardwareDevice_;
    FramePtr frame_;
    FramePtr transferFrame_;
    PacketPtr packet_;
    PictureConverter converter_;
    std::shared_ptr<PixelBufferPool> pool_;
    bool hardware_ = false;
};

Result<std::shared_ptr<DecompressionSession>> FfmpegDecompressionSession::make(
    const FormatDescription& format, const std::optional<DecoderSpecification>& specification,
    const DestinationImageBufferAttributes& attributes) {
    ffmpeg::quietLog();
    if (attributes.pixelFormat != PixelFormat::nv12FullRange) return makeCodecError(CodecStatus::unsupportedFormat);
    AVCodecID id = AV_CODEC_ID_NONE;
    if (format.mediaSubType() == VideoCodecType::hevc) id = AV_CODEC_ID_HEVC;
    if (format.mediaSubType() == VideoCodecType::h264) id = AV_CODEC_ID_H264;
    const AVCodec* decoder = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!decoder) return makeCodecError(CodecStatus::codecNotFound);

    std::shared_ptr<FfmpegDecompressionSession> session(new FfmpegDecompressionSession(format, attributes));
    session->decoder_ = decoder;
    session->frame_.reset(av_frame_alloc());
    session->transferFrame_.reset(av_frame_alloc());
    session->packet_.reset(av_packet_alloc());
    if (!session->frame_ || !session->transferFrame_ || !session->packet_)
        return makeCodecError(CodecStatus::allocationFailed);

    const bool allowHardware = !specification || specification->enableHardwareAcceleratedVideoDecoder;
    const bool requireHardware = specification && specification->requireHardwareAcceleratedVideoDecoder;
    std::error_code ignored;
    if (allowHardware && decoderHasVaapi(decoder) && std::filesystem::exists(renderNode, ignored)) {
        AVBufferRef* device = nullptr;
        if (av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, renderNode, nullptr, 0) == 0) {
            session->hardwareDevice_.reset(device);
            session->hardware_ = true;
        }
    }
    if (requireHardware && !session->hardware_) return makeCodecError(CodecStatus::codecNotFound);
    if (const auto status = session->openContext(); status != noErr) return makeCodecError(status);
    return std::shared_ptr<DecompressionSession>(std::move(session));
}

CodecStatusCode FfmpegDecompressionSession::openContext() {
    context_.reset(avcodec_alloc_context3(decoder_));
    AVCodecContext* context = context_.get();
    if (!context) return CodecStatus::allocationFailed;
    std::vector<std::uint8_t> extradata;
    for (std::size_t i = 0; i < format_.parameterSetCount(); ++i)
        appendAnnexB(extradata, format_.parameterSet(i)->span());
    context->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata) return CodecStatus::allocationFailed;
    std::copy(extradata.begin(), extradata.end(), context->extradata);
    context->extradata_size = static_cast<int>(extradata.size());
    // Slice threads only: frame threads would hold each picture back until
    // later samples arrive.
    context->thread_type = FF_THREAD_SLICE;
    context->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Samples hold single slices: an H.264 picture ends when its last
    // macroblock row is decoded, not at the end of each sample.
    if (decoder_->id == AV_CODEC_ID_H264) context->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    if (hardwareDevice_) {
        context->hw_device_ctx = av_buffer_ref(hardwareDevice_.get());
        context->get_format = preferVaapi;
    }
    const int result = avcodec_open2(context, decoder_, nullptr);
    if (result < 0) context_.reset();
    return result < 0 ? result : noErr;
}

CodecStatusCode FfmpegDecompressionSession::decodeFrame(const SampleBuffer& sample, std::uint32_t flags,
                                                        std::uint32_t* infoFlagsOut,
                                                        const DecompressionOutputHandler& handler) {
    if (infoFlagsOut) *infoFlagsOut = 0;
    const auto fail = [&](CodecStatusCode status) {
        handler(status, 0, std::nullopt, MediaTime::invalidTime(), MediaTime::invalidTime());
        return status;
    };
    if (!context_) return fail(CodecStatus::invalidSession);
    if (!sample.dataBuffer() || sample.dataBuffer()->empty()) return fail(CodecStatus::badData);
    const BlockBuffer& data = *sample.dataBuffer();
    const std::size_t total = data.dataLength();
    if (total > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return fail(CodecStatus::badData);
    AVPacket* packet = packet_.get();
    if (const int result = av_new_packet(packet, static_cast<int>(total)); result < 0) return fail(result);
    // FFmpeg reads past the end of a packet, so the bytes go into its padded
    // buffer: the one copy on the way in.
    std::uint8_t* write = packet->data;
    for (const auto& block : data.blocks()) write = std::copy(block.begin(), block.end(), write);
    if (decoder_->id == AV_CODEC_ID_H264 && startsH264IdrPicture(withoutLeadingStartCode({packet->data, total}))) {
        // An IDR picture needs nothing from before it, so it starts on a
        // fresh decoder: in chunk mode a picture that damaged slices left
        // unfinished would otherwise hold every later one back.
        if (const auto status = openContext(); status != noErr) {
            av_packet_unref(packet);
            return fail(status);
        }
    }
    const int sent = avcodec_send_packet(context_.get(), packet);
    av_packet_unref(packet);
    if (sent < 0) return fail(sent);

    bool delivered = false;
    CodecStatusCode status = noErr;
    while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
        status = output(frame_.get(), flags, handler);
        av_frame_unref(frame_.get());
        delivered = true;
    }
    // A slice that does not complete its picture gives nothing yet.
    return delivered ? status : CodecStatus::noPicture;
}

std::shared_ptr<PixelBufferPool> FfmpegDecompressionSession::poolFor(Size<std::int64_t> size) {
    if (pool_ && pool_->size() == size) return pool_;
    // The session's own pool, never the shared one the compositors draw
    // from: pictures kept for later elsewhere must not take the buffers the
    // next decoded picture needs.
    pool_ =
        PixelBufferPool::make(PixelFormat::nv12FullRange, size, PixelBufferAttributes{attributes_.metalCompatible, 64});
    return pool_;
}

CodecStatusCode FfmpegDecompressionSession::output(AVFrame* frame, std::uint32_t flags,
                                                   const DecompressionOutputHandler& handler) {
    const auto fail = [&](CodecStatusCode status) {
        handler(status, 0, std::nullopt, MediaTime::invalidTime(), MediaTime::invalidTime());
        return status;
    };
    if (flags & DecodeFrameFlags::doNotOutputFrame) return noErr;
    if (frame->format == AV_PIX_FMT_VAAPI) {
        AVFrame* software = transferFrame_.get();
        av_frame_unref(software);
        if (const int result = av_hwframe_transfer_data(software, frame, 0); result < 0) return fail(result);
        av_frame_copy_props(software, frame);
        frame = software;
    }
    const auto pool = poolFor({frame->width, frame->height});
    // A dry pool means pictures are held elsewhere (a scene's kept picture,
    // a writer's queue), out of this decoder's reach: it cannot drop them,
    // and refusing the next picture would stop the live stream for as long
    // as they are held. So the picture is made outside the pool; every
    // consumer holds only a bounded few, so the excess is bounded too, and
    // it is freed, not kept, once they let go.
    auto picture = pool ? pool->createPixelBuffer(PixelBufferPool::WhenDry::makeOutside) : std::nullopt;
    if (!picture) return fail(CodecStatus::allocationFailed);
    if (const auto status = converter_.toPixelBuffer(*frame, *picture); status != noErr) return fail(status);
    handler(noErr, 0, std::move(picture), MediaTime::invalidTime(), MediaTime::invalidTime());
    return noErr;
}

}  // namespace

DecompressionSessionFactory ffmpegDecompressionSessionFactory() { return &FfmpegDecompressionSession::make; }

}  // namespace sorven
