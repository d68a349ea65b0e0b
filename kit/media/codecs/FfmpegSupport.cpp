/*
 * Helps FFmpeg sessions find a render node, hand on packet bytes and convert pictures between
 * pixel buffers and frames. Both conversion directions describe the job in a Key (size, formats,
 * ranges, matrices) and pass it to `convert`, which has `prepare` reuse or rebuild the one
 * libswscale context before scaling. Width and height serve both sides of the Key, so pictures are
 * never resized and a size mismatch is refused first.
 */
#include "kit/media/codecs/FfmpegSupport.h"

#include <algorithm>
#include <filesystem>

#include "kit/media/ffmpeg/FFmpegFrames.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace sorven::codecs_detail {

namespace {

int swsMatrix(ColorMatrix matrix) { return matrix == ColorMatrix::bt601 ? SWS_CS_ITU601 : SWS_CS_ITU709; }

// Only the two BT.601 tags select bt601. Anything else, including an unspecified colour space,
// counts as bt709.
ColorMatrix frameMatrix(const AVFrame& frame) {
    switch (frame.colorspace) {
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: return ColorMatrix::bt601;
        default: return ColorMatrix::bt709;
    }
}

}  // namespace

std::optional<std::string> firstRenderNode() {
    // The kernel numbers render nodes from 128; 64 of them are possible.
    for (int minor = 128; minor < 192; ++minor) {
        std::string path = "/dev/dri/renderD" + std::to_string(minor);
        // With an error code, `exists` reports a failed lookup as false instead of throwing, so
        // the search moves on to the next number.
        std::error_code ignored;
        if (std::filesystem::exists(path, ignored)) return path;
    }
    return std::nullopt;
}

ByteBuffer packetBytes(const AVPacket& packet) {
    // A negative size becomes 0 before the cast; -1 cast directly would turn into a huge length.
    const std::span<const std::uint8_t> bytes{packet.data, static_cast<std::size_t>(std::max(packet.size, 0))};
    if (!packet.buf) return ByteBuffer::copy(bytes);
    // Takes a reference of its own, so the bytes stay valid after the caller unreferences the
    // packet; the deleter gives it back with the last owner. If no reference can be made, `owner`
    // is null and the bytes are copied below.
    std::shared_ptr<const void> owner(av_buffer_ref(packet.buf), [](const void* ref) {
        auto* buffer = static_cast<AVBufferRef*>(const_cast<void*>(ref));
        av_buffer_unref(&buffer);
    });
    if (!owner) return ByteBuffer::copy(bytes);
    // Wraps `packet.data` rather than the start of the buffer, since a packet's data may begin
    // further in.
    return ByteBuffer::wrap(bytes.data(), bytes.size(), std::move(owner));
}

PictureConverter::~PictureConverter() { sws_freeContext(context_); }

// Leaves a context matching `key`, or none at all. `key_` is written only after success, and a
// failure leaves `context_` null, so the next call tries again even with an equal key.
bool PictureConverter::prepare(const Key& key) {
    if (context_ && key == key_) return true;
    sws_freeContext(context_);
    context_ = sws_alloc_context();
    if (!context_) return false;
    // Ranges are set before the context is initialised, so the plain
    // interleaving and copying paths are taken whenever levels stay the same.
    av_opt_set_int(context_, "srcw", key.width, 0);
    av_opt_set_int(context_, "srch", key.height, 0);
    av_opt_set_int(context_, "src_format", key.source, 0);
    av_opt_set_int(context_, "dstw", key.width, 0);
    av_opt_set_int(context_, "dsth", key.height, 0);
    av_opt_set_int(context_, "dst_format", key.destination, 0);
    av_opt_set_int(context_, "src_range", key.sourceFull ? 1 : 0, 0);
    av_opt_set_int(context_, "dst_range", key.destinationFull ? 1 : 0, 0);
    av_opt_set_int(context_, "sws_flags", SWS_BILINEAR, 0);
    if (sws_init_context(context_, nullptr, nullptr) < 0) {
        sws_freeContext(context_);
        // Without this the destructor or the next `prepare` would free the same context twice.
        context_ = nullptr;
        return false;
    }
    // The last three arguments are neutral: brightness 0, then contrast and saturation of 1 << 16,
    // which is 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(context_, sws_getCoefficients(key.sourceMatrix), key.sourceFull ? 1 : 0,
                             sws_getCoefficients(key.destinationMatrix), key.destinationFull ? 1 : 0, 0, 1 << 16,
                             1 << 16);
    key_ = key;
    return true;
}

CodecStatusCode PictureConverter::convert(const Key& key, const std::uint8_t* const sourcePlanes[],
                                          const int sourceStrides[], std::uint8_t* const destinationPlanes[],
                                          const int destinationStrides[]) {
    if (!prepare(key)) return CodecStatus::unsupportedFormat;
    const int rows =
        sws_scale(context_, sourcePlanes, sourceStrides, 0, key.height, destinationPlanes, destinationStrides);
    // `sws_scale` returns the rows written, or a negative error, so anything but the full height
    // is a failure.
    return rows == key.height ? noErr : CodecStatus::unsupportedFormat;
}

CodecStatusCode PictureConverter::toFrame(const PixelBuffer& source, AVFrame& frame) {
    const AVPixelFormat format = ffmpeg::pixelFormat(source.pixelFormat());
    if (format == AV_PIX_FMT_NONE) return CodecStatus::unsupportedFormat;
    if (source.width() != frame.width || source.height() != frame.height) return CodecStatus::parameterError;
    const auto color = source.colorDescription();
    // The target is fixed at full range and BT.709, so a bt601 source has its matrix converted as
    // well as its layout.
    Key key{frame.width,
            frame.height,
            format,
            frame.format,
            color.range == ColorRange::full,
            true,
            swsMatrix(color.matrix),
            SWS_CS_ITU709};
    const auto lock = source.lock(true);
    // Entries beyond the source's planes stay null with stride 0.
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    for (std::size_t i = 0; i < source.planeCount(); ++i) {
        planes[i] = source.baseAddress(i);
        strides[i] = static_cast<int>(source.bytesPerRow(i));
        if (!planes[i]) return CodecStatus::unsupportedFormat;
    }
    return convert(key, planes, strides, frame.data, frame.linesize);
}

CodecStatusCode PictureConverter::toPixelBuffer(const AVFrame& frame, const PixelBuffer& destination) {
    if (destination.pixelFormat() != PixelFormat::nv12FullRange || destination.width() != frame.width ||
        destination.height() != frame.height)
        return CodecStatus::parameterError;
    const ColorMatrix matrix = frameMatrix(frame);
    // The same matrix stands on both sides, so only layout and range can change: video-range luma
    // 16 becomes 0 and 235 becomes 255.
    Key key{frame.width, frame.height,      frame.format,     AV_PIX_FMT_NV12, ffmpeg::isFullRange(frame),
            true,        swsMatrix(matrix), swsMatrix(matrix)};
    const auto lock = destination.lock(false);
    std::uint8_t* planes[4] = {destination.mutableBaseAddress(0), destination.mutableBaseAddress(1)};
    int strides[4] = {static_cast<int>(destination.bytesPerRow(0)), static_cast<int>(destination.bytesPerRow(1))};
    if (!planes[0] || !planes[1]) return CodecStatus::unsupportedFormat;
    const auto status = convert(key, frame.data, frame.linesize, planes, strides);
    // Set only on success, so after a failure the destination keeps its earlier description.
    if (status == noErr) destination.setColorDescription({ColorRange::full, matrix});
    return status;
}

}  // namespace sorven::codecs_detail
