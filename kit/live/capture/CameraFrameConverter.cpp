/*
 * Turns one camera frame into full-range NV12 through per-level lookup tables. `convert` first
 * checks the destination, then takes one of two paths. Raw YUYV and NV12 are measured against the
 * bytes supplied and go straight to a row converter. Anything else is decoded as MJPEG by an
 * FFmpeg decoder that is opened on first use and kept, after which the planes go through the same
 * tables. Only levels and chroma resolution change on the way; the colour matrix is passed on as
 * it came.
 */
#include "kit/live/capture/CameraFrameConverter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace sorven {

namespace {

// Level maps from a source range to full range, per luma and chroma. Video
// range chroma above its nominal 240 is clipped before samples are averaged,
// as FFmpeg's range conversion does, so an out-of-range sample cannot pull
// its neighbour along.
struct Levels {
    // Video luma 16 to 235 is stretched to 0 to 255 and clamped outside that: 126 becomes 110 *
    // 255 / 219 + 0, rounded to 128.
    std::array<std::uint8_t, 256> luma;
    // Applied to each sample before averaging: 250 and 100 count as 240 and 100 and average to
    // 170, not 175.
    std::array<std::uint8_t, 256> chromaClip;
    // Applied to the average, centred on 128: 128 stays 128, and 240 gives 255.5, which rounds to
    // 256 and is clamped to 255.
    std::array<std::uint8_t, 256> chroma;
};

// Both tables are built once, on first use, and only read afterwards, so converters on different
// threads can share them.
const Levels& levelsFor(ColorRange range) {
    static const Levels full = [] {
        Levels l;
        for (int v = 0; v < 256; ++v) l.luma[v] = l.chromaClip[v] = l.chroma[v] = static_cast<std::uint8_t>(v);
        return l;
    }();
    static const Levels video = [] {
        Levels l;
        for (int v = 0; v < 256; ++v) {
            l.luma[v] = static_cast<std::uint8_t>(std::clamp(std::lround((v - 16) * 255.0 / 219.0), 0L, 255L));
            l.chromaClip[v] = static_cast<std::uint8_t>(std::min(v, 240));
            l.chroma[v] =
                static_cast<std::uint8_t>(std::clamp(std::lround((v - 128) * 255.0 / 224.0 + 128.0), 0L, 255L));
        }
        return l;
    }();
    return range == ColorRange::full ? full : video;
}

// Returns false so that a caller can report and leave in one statement; a null `error` is allowed.
bool fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return false;
}

// Works on two rows at a time, because each output chroma row covers two luma rows. The caller has
// already checked that the rows fit in `frame.data`.
void convertYuyv(const CameraFrame& frame, const Levels& levels, std::uint8_t* luma, std::size_t lumaStride,
                 std::uint8_t* chroma, std::size_t chromaStride) {
    const int width = frame.width, height = frame.height;
    for (int y = 0; y < height; y += 2) {
        const std::uint8_t* row0 = frame.data.data() + static_cast<std::size_t>(y) * frame.bytesPerRow;
        // With an odd height the last row is paired with itself: its chroma averages to its own
        // value, and `out1` is null so no luma is written past the plane.
        const std::uint8_t* row1 = y + 1 < height ? row0 + frame.bytesPerRow : row0;
        std::uint8_t* out0 = luma + static_cast<std::size_t>(y) * lumaStride;
        std::uint8_t* out1 = y + 1 < height ? out0 + lumaStride : nullptr;
        std::uint8_t* uv = chroma + static_cast<std::size_t>(y / 2) * chromaStride;
        for (int x = 0; x + 1 < width; x += 2) {
            const std::uint8_t* p0 = row0 + x * 2;
            const std::uint8_t* p1 = row1 + x * 2;
            out0[x] = levels.luma[p0[0]];
            out0[x + 1] = levels.luma[p0[2]];
            if (out1) {
                out1[x] = levels.luma[p1[0]];
                out1[x + 1] = levels.luma[p1[2]];
            }
            // The added 1 rounds halves up: 100 and 101 give 202 >> 1 = 101.
            uv[x] = levels.chroma[(levels.chromaClip[p0[1]] + levels.chromaClip[p1[1]] + 1) >> 1];
            uv[x + 1] = levels.chroma[(levels.chromaClip[p0[3]] + levels.chromaClip[p1[3]] + 1) >> 1];
        }
        if (width & 1) {  // odd width: the last pixel has a pair of its own
            const std::uint8_t* p0 = row0 + (width - 1) * 2;
            const std::uint8_t* p1 = row1 + (width - 1) * 2;
            out0[width - 1] = levels.luma[p0[0]];
            if (out1) out1[width - 1] = levels.luma[p1[0]];
            uv[width - 1] = levels.chroma[(levels.chromaClip[p0[1]] + levels.chromaClip[p1[1]] + 1) >> 1];
            uv[width] = levels.chroma[(levels.chromaClip[p0[3]] + levels.chromaClip[p1[3]] + 1) >> 1];
        }
    }
}

// Both layouts already have half-size chroma, so each sample is mapped on its own. `chromaClip` is
// not needed without averaging, as the `chroma` table itself saturates above 240.
void convertNv12(const CameraFrame& frame, const Levels& levels, std::uint8_t* luma, std::size_t lumaStride,
                 std::uint8_t* chroma, std::size_t chromaStride) {
    const int width = frame.width, height = frame.height;
    const std::size_t chromaBytes = static_cast<std::size_t>((width + 1) / 2) * 2;
    const std::uint8_t* source = frame.data.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = source + static_cast<std::size_t>(y) * frame.bytesPerRow;
        std::uint8_t* out = luma + static_cast<std::size_t>(y) * lumaStride;
        for (int x = 0; x < width; ++x) out[x] = levels.luma[in[x]];
    }
    const std::uint8_t* chromaSource = source + frame.bytesPerRow * static_cast<std::size_t>(height);
    for (int y = 0; y < (height + 1) / 2; ++y) {
        const std::uint8_t* in = chromaSource + static_cast<std::size_t>(y) * frame.bytesPerRow;
        std::uint8_t* out = chroma + static_cast<std::size_t>(y) * chromaStride;
        for (std::size_t x = 0; x < chromaBytes; ++x) out[x] = levels.chroma[in[x]];
    }
}

}  // namespace

// What decoding keeps from frame to frame. `padded` holds the compressed bytes, so its allocation
// is reused once it has grown to the largest frame.
struct CameraFrameConverter::Decoder {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<std::uint8_t> padded;

    // FFmpeg's free functions accept pointers that are still null, so this also cleans up a
    // decoder whose setup stopped halfway.
    ~Decoder() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

CameraFrameConverter::CameraFrameConverter() = default;
CameraFrameConverter::~CameraFrameConverter() = default;

bool CameraFrameConverter::convert(const CameraFrame& frame, const PixelBuffer& destination, std::string* error) {
    if (destination.pixelFormat() != PixelFormat::nv12FullRange || destination.width() != frame.width ||
        destination.height() != frame.height || !destination.baseAddress(0) || !destination.baseAddress(1))
        return fail(error, "destination does not match the frame");
    if (frame.width < 1 || frame.height < 1) return fail(error, "empty frame");
    std::uint8_t* luma = destination.mutableBaseAddress(0);
    std::uint8_t* chroma = destination.mutableBaseAddress(1);
    const std::size_t lumaStride = destination.bytesPerRow(0), chromaStride = destination.bytesPerRow(1);

    if (frame.format == CameraPixelFormat::yuyv || frame.format == CameraPixelFormat::nv12) {
        const bool yuyv = frame.format == CameraPixelFormat::yuyv;
        // Odd widths round up to a whole chroma pair: 5 pixels need 3 pairs, which is 12 bytes in
        // YUYV and 6 in an NV12 row.
        const std::size_t row = yuyv ? static_cast<std::size_t>((frame.width + 1) / 2) * 4
                                     : static_cast<std::size_t>((frame.width + 1) / 2) * 2;
        // NV12 has its chroma rows below the luma: 1080 rows of picture make 1080 + 540 = 1620.
        const std::size_t rows = yuyv ? frame.height : frame.height + (frame.height + 1) / 2;
        // The last row may lack its stride padding. NV12 of 1920x1080 with 2048 bytes per row
        // needs 2048 * 1619 + 1920 = 3317632 bytes.
        if (frame.bytesPerRow < row || frame.data.size() < frame.bytesPerRow * (rows - 1) + row)
            return fail(error, "frame shorter than its picture");
        const auto& levels = levelsFor(frame.color.range);
        const auto lock = destination.lock(false);
        (yuyv ? convertYuyv : convertNv12)(frame, levels, luma, lumaStride, chroma, chromaStride);
        destination.setColorDescription({ColorRange::full, frame.color.matrix});
        return true;
    }

    // MJPEG
    if (!decoder_) {
        // Built in a local and stored only once it is open, so a failed setup leaves `decoder_`
        // empty and the next MJPEG frame tries again.
        auto decoder = std::make_unique<Decoder>();
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        if (!codec) return fail(error, "no MJPEG decoder");
        decoder->context = avcodec_alloc_context3(codec);
        decoder->frame = av_frame_alloc();
        decoder->packet = av_packet_alloc();
        if (!decoder->context || !decoder->frame || !decoder->packet) return fail(error, "out of memory");
        // Frame threading in FFmpeg delays output, while the code below expects the picture right
        // after sending its packet.
        decoder->context->thread_count = 1;
        if (avcodec_open2(decoder->context, codec, nullptr) < 0) return fail(error, "cannot open the MJPEG decoder");
        decoder_ = std::move(decoder);
    }
    auto& d = *decoder_;
    // An empty packet would tell FFmpeg that the stream has ended, and the kept decoder would then
    // refuse later frames. The upper limit of 64 MiB also keeps the size within the packet's
    // `int`.
    if (frame.data.empty() || frame.data.size() > (64u << 20)) return fail(error, "MJPEG frame of a bad size");
    // FFmpeg's bit readers may read past the end of the data, so the input must be followed by
    // padding. It is zeroed each time because the reused buffer can hold bytes of an earlier frame
    // there.
    d.padded.resize(frame.data.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(d.padded.data(), frame.data.data(), frame.data.size());
    std::memset(d.padded.data() + frame.data.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    d.packet->data = d.padded.data();
    d.packet->size = static_cast<int>(frame.data.size());
    const int sent = avcodec_send_packet(d.context, d.packet);
    // The packet only borrows `padded`; with no buffer reference of its own, this resets its
    // fields and frees nothing.
    av_packet_unref(d.packet);
    if (sent < 0 || avcodec_receive_frame(d.context, d.frame) < 0) return fail(error, "damaged MJPEG frame");
    // Gives the decoded picture back on every return from here on, including the rejections below.
    struct Unref {
        AVFrame* frame;
        ~Unref() { av_frame_unref(frame); }
    } unref{d.frame};
    const AVFrame* picture = d.frame;
    const auto* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
    if (picture->width != frame.width || picture->height != frame.height)
        return fail(error, "MJPEG picture of another size than the stream's");
    // The loops below read single bytes from separate planes, so packed, palette, RGB and deeper
    // pictures cannot go through them.
    if (!descriptor || (descriptor->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE)) ||
        descriptor->comp[0].depth != 8 || !(descriptor->flags & AV_PIX_FMT_FLAG_PLANAR))
        return fail(error, "MJPEG picture in an unsupported layout");
    const bool gray = descriptor->nb_components < 3;
    // JPEG is full range unless the stream says otherwise.
    const ColorRange range = picture->color_range == AVCOL_RANGE_MPEG ? ColorRange::video : ColorRange::full;
    const auto& levels = levelsFor(range);
    const int shiftX = descriptor->log2_chroma_w, shiftY = descriptor->log2_chroma_h;

    const auto lock = destination.lock(false);
    for (int y = 0; y < frame.height; ++y) {
        // FFmpeg's line sizes are signed, hence the signed offset.
        const std::uint8_t* in = picture->data[0] + static_cast<std::ptrdiff_t>(y) * picture->linesize[0];
        std::uint8_t* out = luma + static_cast<std::size_t>(y) * lumaStride;
        for (int x = 0; x < frame.width; ++x) out[x] = levels.luma[in[x]];
    }
    const int chromaWidth = (frame.width + 1) / 2, chromaHeight = (frame.height + 1) / 2;
    for (int cy = 0; cy < chromaHeight; ++cy) {
        std::uint8_t* out = chroma + static_cast<std::size_t>(cy) * chromaStride;
        if (gray) {
            std::memset(out, 128, static_cast<std::size_t>(chromaWidth) * 2);
            continue;
        }
        // Picks the source rows under output row `cy`. For `cy` = 3, 4:2:0 (shift 1) gives row 3
        // twice, while full-height chroma (shift 0) gives rows 6 and 7. The `min` keeps the second
        // row inside a picture of odd height; columns work the same way.
        const int r0 = (2 * cy) >> shiftY, r1 = std::min(2 * cy + 1, frame.height - 1) >> shiftY;
        for (int plane = 1; plane <= 2; ++plane) {
            const std::uint8_t* row0 =
                picture->data[plane] + static_cast<std::ptrdiff_t>(r0) * picture->linesize[plane];
            const std::uint8_t* row1 =
                picture->data[plane] + static_cast<std::ptrdiff_t>(r1) * picture->linesize[plane];
            for (int cx = 0; cx < chromaWidth; ++cx) {
                const int c0 = (2 * cx) >> shiftX, c1 = std::min(2 * cx + 1, frame.width - 1) >> shiftX;
                const auto& clip = levels.chromaClip;
                // Plane 1 fills the even bytes (Cb) and plane 2 the odd ones (Cr). A sample that
                // is picked four times comes out unchanged, since (4v + 2) >> 2 = v.
                out[cx * 2 + plane - 1] =
                    levels.chroma[(clip[row0[c0]] + clip[row0[c1]] + clip[row1[c0]] + clip[row1[c1]] + 2) >> 2];
            }
        }
    }
    // For MJPEG only the matrix is taken from the frame's description; the range came from the
    // decoded picture.
    destination.setColorDescription({ColorRange::full, frame.color.matrix});
    return true;
}

}  // namespace sorven
