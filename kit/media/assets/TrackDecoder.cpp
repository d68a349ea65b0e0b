/*
 * Pulls frames from a libavcodec decoder and feeds it packets from the demuxer only when it asks
 * for more. `open` must succeed before `receive` gives frames, and `flush` has to follow a move of
 * the demuxer. Three flags mark the way to the end: the demuxer gives no more packets, the decoder
 * has been told so, and decoding is over. They outlast a single call, so the next `receive`
 * carries on where an abandoned one stopped.
 */
#include "kit/media/assets/TrackDecoder.h"

#include "kit/media/PixelBuffer.h"
#include "kit/media/assets/FFmpegError.h"

namespace sorven {

TrackDecoder::TrackDecoder(MovieDemuxer& demuxer, int threads)
    : demuxer_(demuxer), threads_(threads), packet_(ffmpeg::makePacket()) {}

TrackDecoder::~TrackDecoder() = default;

bool TrackDecoder::isSupported() const {
    return avcodec_find_decoder(demuxer_.stream()->codecpar->codec_id) != nullptr;
}

std::error_code TrackDecoder::open() {
    if (context_) return {};
    const AVCodecParameters* parameters = demuxer_.stream()->codecpar;
    // Judges the size the container declares; `max_pixels` below makes libavcodec apply a limit to
    // sizes found in the stream itself.
    if (parameters->width > PixelBuffer::maxDimension || parameters->height > PixelBuffer::maxDimension)
        return ffmpegError(AVERROR_INVALIDDATA);
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) return ffmpegError(AVERROR_DECODER_NOT_FOUND);
    ffmpeg::CodecContext context(avcodec_alloc_context3(codec));
    if (!context || !packet_) return ffmpegError(AVERROR(ENOMEM));
    if (int status = avcodec_parameters_to_context(context.get(), parameters); status < 0) return ffmpegError(status);
    context->pkt_timebase = demuxer_.timeBase();
    context->thread_count = threads_;
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    context->max_pixels = maxPixels;
    if (int status = avcodec_open2(context.get(), codec, nullptr); status < 0) return ffmpegError(status);
    // Stored only once fully opened, so after a failure `isOpen` stays false and `open` can be
    // tried again.
    context_ = std::move(context);
    demuxerDrained_ = flushSent_ = drained_ = false;
    return {};
}

void TrackDecoder::close() { context_.reset(); }

void TrackDecoder::flush() {
    // Also lets a decoder that was drained to its end take packets again.
    if (context_) avcodec_flush_buffers(context_.get());
    demuxerDrained_ = flushSent_ = drained_ = false;
}

TrackDecoder::Result TrackDecoder::receive(AVFrame* frame, const Abandon& abandon) {
    if (!context_) return Result::end;
    int consecutiveErrors = 0;
    while (!drained_) {
        if (abandon && abandon()) return Result::abandoned;
        int status = avcodec_receive_frame(context_.get(), frame);
        if (status == 0) return Result::frame;
        if (status == AVERROR_EOF) break;
        if (status != AVERROR(EAGAIN)) {
            // The 65th error in a row ends the track; the count starts anew with each call and
            // after an accepted packet.
            if (++consecutiveErrors > maxConsecutiveErrors) break;
            continue;
        }
        // The decoder wants input.
        if (demuxerDrained_) {
            if (flushSent_) break;
            // A null packet starts draining, which brings out frames still held back for
            // reordering or by decoder threads.
            avcodec_send_packet(context_.get(), nullptr);
            flushSent_ = true;
            continue;
        }
        status = demuxer_.read(packet_.get());
        if (status < 0) {
            // A read failure is then handled like the end of the file, so frames already in the
            // decoder still come out.
            if (status != AVERROR_EOF && !error_) error_ = ffmpegError(status);
            demuxerDrained_ = true;
            continue;
        }
        status = avcodec_send_packet(context_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (status < 0 && status != AVERROR(EAGAIN)) {
            if (++consecutiveErrors > maxConsecutiveErrors) break;
        } else {
            consecutiveErrors = 0;
        }
    }
    // Later calls return `end` at once, until `flush` or a new `open` clears the flag.
    drained_ = true;
    return Result::end;
}

}  // namespace sorven
