/*
 * Decodes a movie's video into a short queue of pictures whose start times strictly increase.
 * `decodeMore` fills the back of that queue; `seek` and `next` take pictures off its front and
 * record each one's times through `handedOn`. Those recorded times outlive `stop`, so a restarted
 * track can find its place again.
 */
#include "kit/media/assets/MovieVideoTrack.h"

#include "kit/media/assets/FFmpegError.h"
#include "kit/media/assets/StreamTime.h"

namespace sorven {

MovieVideoTrack::MovieVideoTrack(std::unique_ptr<MovieDemuxer> demuxer, int decoderThreads)
    : demuxer_(std::move(demuxer)), decoder_(*demuxer_, decoderThreads) {}

MovieVideoTrack::~MovieVideoTrack() {
    // Frames go back to the decoder's pools before it closes.
    pending_.clear();
}

void MovieVideoTrack::stop() {
    pending_.clear();
    decoder_.close();
    needsSeek_ = true;
}

MediaTime MovieVideoTrack::frameDuration(const AVFrame& frame) const {
    // The packet's own duration wins, then the inverse of the average rate (30000/1001 gives
    // 1001/30000 s), then 1/30 s, so a picture without timing still gets a length.
    if (frame.pkt_duration > 0) {
        const auto duration = ffmpeg::mediaTime(frame.pkt_duration, demuxer_->timeBase());
        if (duration.isNumeric()) return duration;
    }
    const AVRational rate = demuxer_->stream()->avg_frame_rate;
    if (rate.num > 0 && rate.den > 0) return MediaTime::make(rate.den, rate.num);
    return MediaTime::make(1, 30);
}

bool MovieVideoTrack::decodeMore(const Abandon& abandon) {
    while (true) {
        ffmpeg::Frame frame = ffmpeg::makeFrame();
        if (!frame || decoder_.receive(frame.get(), abandon) != TrackDecoder::Result::frame) return false;
        // Compares with the newest queued picture, or with the last one handed on when the queue
        // is empty. After a repositioning seek neither exists, and the first picture is taken
        // whatever its time.
        const MediaTime* previous = !pending_.empty() ? &pending_.back().presentationTime
                                    : lastStart_      ? &*lastStart_
                                                      : nullptr;
        MediaTime start = ffmpeg::mediaTime(frame->best_effort_timestamp, demuxer_->timeBase());
        if (!start.isNumeric())
            start = !pending_.empty() ? pending_.back().end() : lastEnd_.value_or(MediaTime::zero());
        if (previous && start <= *previous) continue;
        const MediaTime duration = frameDuration(*frame);
        pending_.push_back({std::move(frame), start, duration});
        return true;
    }
}

void MovieVideoTrack::handedOn(const DecodedPicture& picture) {
    lastStart_ = picture.presentationTime;
    lastEnd_ = picture.end();
}

MovieVideoTrack::SeekResult MovieVideoTrack::seek(const MediaTime& target, const Abandon& abandon) {
    if (!decoder_.isOpen()) {
        if (auto error = decoder_.open()) {
            error_ = error;
            return SeekResult::failed;
        }
    }
    const auto window = MediaTime::make(forwardWindowMilliseconds, 1000);
    bool forward = false;
    if (!needsSeek_) {
        // With the next picture at 2.0 s, a target of 2.8 s decodes on, while 1.9 s or 3.5 s
        // repositions the demuxer. With nothing queued, the end of the last picture stands in for
        // it, unless the decoder is drained.
        if (!pending_.empty()) {
            const MediaTime& next = pending_.front().presentationTime;
            forward = target >= next && target - next <= window;
        } else if (lastEnd_ && !decoder_.isDrained()) {
            forward = target >= *lastEnd_ && target - *lastEnd_ <= window;
        }
    }
    if (!forward) {
        if (int status = demuxer_->seek(target); status < 0) {
            error_ = ffmpegError(status);
            return SeekResult::failed;
        }
        // Forgetting the old times matters as much as the flush: after a jump backwards,
        // `decodeMore` would otherwise drop every picture up to the old position.
        decoder_.flush();
        pending_.clear();
        lastStart_.reset();
        lastEnd_.reset();
        needsSeek_ = false;
    }
    // Decode until the picture after the one showing at `target` is known,
    // or the track ends (then its last picture is the one showing).
    while (true) {
        // For pictures at 0, 40 and 80 ms and a target of 50 ms, 0 is passed over and 40 stays in
        // front, because 80 is already too late.
        while (pending_.size() >= 2 && pending_[1].presentationTime <= target) {
            handedOn(pending_.front());
            pending_.pop_front();
        }
        if (pending_.size() >= 2) return SeekResult::done;
        if (!decodeMore(abandon)) return abandon && abandon() ? SeekResult::abandoned : SeekResult::done;
    }
}

std::optional<DecodedPicture> MovieVideoTrack::next(const Abandon& abandon) {
    if (!decoder_.isOpen()) return std::nullopt;
    // `value_or` hands over a copy, so the target survives `seek` resetting `lastEnd_`.
    if (needsSeek_ && seek(lastEnd_.value_or(MediaTime::zero()), abandon) != SeekResult::done) return std::nullopt;
    if (pending_.empty() && !decodeMore(abandon)) return std::nullopt;
    DecodedPicture picture = std::move(pending_.front());
    pending_.pop_front();
    handedOn(picture);
    return picture;
}

}  // namespace sorven
