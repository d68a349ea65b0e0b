#include "TestPatternSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "AnnexB.h"

namespace sorven::tools {

struct TestPatternSource::Encoder {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Encoder() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

namespace {
std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
}  // namespace

std::unique_ptr<TestPatternSource> TestPatternSource::make(int width, int height, int framesPerSecond,
                                                           std::string& error) {
    if (width < 64 || height < 64 || width > 3840 || height > 2160 || width % 2 || height % 2) {
        error = "picture size must be even, from 64x64 to 3840x2160";
        return nullptr;
    }
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx265");
    if (!codec) {
        error = "libavcodec has no libx265 encoder";
        return nullptr;
    }
    auto encoder = std::make_unique<Encoder>();
    encoder->context = avcodec_alloc_context3(codec);
    encoder->frame = av_frame_alloc();
    encoder->packet = av_packet_alloc();
    if (!encoder->context || !encoder->frame || !encoder->packet) {
        error = "out of memory";
        return nullptr;
    }
    auto* context = encoder->context;
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational{1, framesPerSecond};
    context->framerate = AVRational{framesPerSecond, 1};
    context->gop_size = framesPerSecond;
    context->max_b_frames = 0;
    context->bit_rate = 2'000'000;
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    // Parameter sets with every key frame, so a receiver can join at any
    // key frame; closed GOPs and no B-frames for a live decoder.
    auto params =
        "keyint=" + std::to_string(framesPerSecond) + ":bframes=0:open-gop=0:repeat-headers=1:annexb=1:log-level=error";
    av_opt_set(context->priv_data, "x265-params", params.c_str(), 0);
    if (int result = avcodec_open2(context, codec, nullptr); result < 0) {
        error = "cannot open the HEVC encoder: " + averror(result);
        return nullptr;
    }
    auto* frame = encoder->frame;
    frame->format = context->pix_fmt;
    frame->width = width;
    frame->height = height;
    if (int result = av_frame_get_buffer(frame, 0); result < 0) {
        error = "cannot allocate a picture: " + averror(result);
        return nullptr;
    }
    return std::unique_ptr<TestPatternSource>(new TestPatternSource(std::move(encoder)));
}

TestPatternSource::TestPatternSource(std::unique_ptr<Encoder> encoder) : encoder_(std::move(encoder)) {}

TestPatternSource::~TestPatternSource() = default;

void TestPatternSource::paint() {
    auto* frame = encoder_->frame;
    const int width = frame->width;
    const int height = frame->height;
    // Eight bars (white, yellow, cyan, green, magenta, red, blue, black)
    // scrolling one pixel pair per frame.
    static constexpr std::uint8_t bars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                                {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
    const int shift = static_cast<int>(frameIndex_ * 2 % width);
    const int square = height / 4;
    const int squareX = static_cast<int>(frameIndex_ * 4 % (width - square));
    const int squareY = (height - square) / 2;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* luma = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < width; ++x) {
            bool inSquare = x >= squareX && x < squareX + square && y >= squareY && y < squareY + square;
            luma[x] = inSquare ? 250 : bars[((x + shift) % width) * 8 / width][0];
        }
    }
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* cb = frame->data[1] + static_cast<std::ptrdiff_t>(y) * frame->linesize[1];
        std::uint8_t* cr = frame->data[2] + static_cast<std::ptrdiff_t>(y) * frame->linesize[2];
        for (int x = 0; x < width / 2; ++x) {
            const auto& bar = bars[((2 * x + shift) % width) * 8 / width];
            cb[x] = bar[1];
            cr[x] = bar[2];
        }
    }
}

std::optional<ByteBuffer> TestPatternSource::next() {
    if (av_frame_make_writable(encoder_->frame) < 0) return std::nullopt;
    paint();
    encoder_->frame->pts = frameIndex_++;
    if (avcodec_send_frame(encoder_->context, encoder_->frame) < 0) return std::nullopt;
    std::optional<ByteBuffer> unit;
    while (avcodec_receive_packet(encoder_->context, encoder_->packet) == 0) {
        auto units = accessUnits({encoder_->packet->data, static_cast<std::size_t>(encoder_->packet->size)});
        if (!units.empty()) unit = std::move(units.front());
        av_packet_unref(encoder_->packet);
    }
    return unit;
}

}  // namespace sorven::tools
