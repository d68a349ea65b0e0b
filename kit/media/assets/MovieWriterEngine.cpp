#include "kit/media/assets/MovieWriterEngine.h"

#include "kit/core/Log.h"
#include "kit/media/assets/FFmpegError.h"
#include "kit/media/assets/MovieWriterInput.h"
#include "kit/media/ffmpeg/FFmpegFrames.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/Uuid.h"

namespace sorven::movie_writer_detail {

WriterEngine::WriterEngine(std::filesystem::path url, MovieFileType fileType)
    : url_(std::move(url)), fileType_(fileType), queue_("co.sorven.MovieWriter." + makeUuidString()) {}

WriterEngine::~WriterEngine() {
    // Tasks hold the engine, so none is left; this only closes what was
    // never finished.
    tracks_.clear();
    closeFile();
}

int WriterEngine::prepare() {
    ffmpeg::quietLog();
    const char* name = fileType_ == MovieFileType::quickTimeMovie ? "mov" : "mp4";
    return avformat_alloc_output_context2(&format_, nullptr, name, url_.c_str());
}

int WriterEngine::addTrack(const std::shared_ptr<MovieWriterInput>& input) {
    Track track;
    track.input = input;
    track.realTime = input->expectsMediaDataInRealTime();
    auto sink = [this, index = static_cast<int>(tracks_.size())](AVPacket& packet, const AVCodecContext& encoder) {
        return writePacket(packet, encoder, tracks_[index].encoder->stream());
    };
    if (input->isVideo())
        track.encoder = makeVideoEncoder(std::get<MovieVideoSettings>(input->settings()), std::move(sink), retimed_);
    else
        track.encoder = makeAudioEncoder(std::get<MovieAudioSettings>(input->settings()), std::move(sink));
    tracks_.push_back(std::move(track));
    return static_cast<int>(tracks_.size()) - 1;
}

bool WriterEngine::startWriting() {
    if (state() != State::unknown || addingClosed_) return false;
    addingClosed_ = true;
    const int result = queue_.sync([this] {
        int opened = openEncoders();
        if (opened >= 0) opened = openFile();
        return opened < 0 ? opened : writeHeader();
    });
    if (result < 0) {
        fail(result);
        return false;
    }
    state_ = static_cast<int>(State::writing);
    return true;
}

bool WriterEngine::beginWriting() {
    if (state() != State::unknown || addingClosed_) return false;
    addingClosed_ = true;
    // The file at once: a disk that refuses it fails the start itself.
    if (const int result = queue_.sync([this] { return openFile(); }); result < 0) {
        fail(result);
        return false;
    }
    state_ = static_cast<int>(State::writing);
    // Queued before any sample can be: every encode finds the encoders open.
    queue_.post([self = shared_from_this()] {
        if (self->state() != State::writing) return;  // cancelled meanwhile
        int result = self->openEncoders();
        if (result >= 0) result = self->writeHeader();
        if (result < 0) self->fail(result);
    });
    return true;
}

int WriterEngine::openFile() { return avio_open(&format_->pb, url_.c_str(), AVIO_FLAG_WRITE); }

int WriterEngine::openEncoders() {
    for (auto& track : tracks_) {
        if (auto input = track.input.lock()) track.realTime = input->expectsMediaDataInRealTime();
        if (int result = track.encoder->open(*format_, track.realTime); result < 0) return result;
    }
    return 0;
}

int WriterEngine::writeHeader() {
    // A track that receives nothing (a silent microphone) holds the others
    // in the muxer's interleaving queue for this long at most.
    format_->max_interleave_delta = 2'000'000;
    AVDictionary* options = nullptr;
    if (fragmentDuration_.count() > 0) {
        // The index goes first and each fragment says where its samples
        // start: a track that starts late keeps its start without an edit
        // list, which a header written before the samples could not hold.
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof+frag_discont", 0);
        av_dict_set_int(&options, "frag_duration", fragmentDuration_.count(), 0);
        av_dict_set(&options, "use_editlist", "0", 0);
        // Sound's encoder delay is dropped before it reaches the muxer (see
        // writePacket), so nothing here is negative and no track moves; this
        // only guards against a picture time below zero.
        av_dict_set(&options, "avoid_negative_ts", "make_non_negative", 0);
        // Each fragment reaches the file when it is complete, not when the
        // byte layer's buffer fills: a slow recording would otherwise keep
        // seconds of it in memory only.
        format_->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    }
    const int result = avformat_write_header(format_, &options);
    av_dict_free(&options);
    return result;
}

void WriterEngine::startSession(MediaTime sourceTime) {
    MutexLock lock(mutex_);
    if (!sessionStart_ && sourceTime.isNumeric()) sessionStart_ = sourceTime;
}

std::optional<MediaTime> WriterEngine::sessionStart() const {
    MutexLock lock(mutex_);
    return sessionStart_;
}

bool WriterEngine::enqueue(int track, const SampleBuffer& sample, const std::shared_ptr<MovieWriterInput>& input) {
    if (state() != State::writing || !sessionStart()) return false;
    queue_.post([self = shared_from_this(), track, sample, input] {
        self->encode(track, sample);
        input->sampleDone();
    });
    return true;
}

void WriterEngine::encode(int index, const SampleBuffer& sample) {
    SORVEN_DCHECK_RUN_ON(queue_);
    Track& track = tracks_[static_cast<std::size_t>(index)];
    if (state() != State::writing || track.finished) return;
    if (int result = track.encoder->encode(sample, *sessionStart()); result < 0) fail(result);
}

void WriterEngine::finishTrack(int index) {
    queue_.post([self = shared_from_this(), index] {
        Track& track = self->tracks_[static_cast<std::size_t>(index)];
        if (self->state() != State::writing) return;
        if (int result = self->finishTrackOnQueue(track); result < 0) self->fail(result);
    });
}

int WriterEngine::finishTrackOnQueue(Track& track) {
    if (track.finished) return 0;
    track.finished = true;
    return track.encoder->flush();
}

void WriterEngine::finish(std::function<void()> completion) {
    queue_.post([self = shared_from_this(), completion = std::move(completion)] {
        if (self->state() == State::writing) {
            int result = 0;
            for (auto& track : self->tracks_)
                if (result >= 0) result = self->finishTrackOnQueue(track);
            if (result >= 0) result = av_write_trailer(self->format_);
            if (result >= 0) result = self->format_->pb ? self->format_->pb->error : 0;
            if (const int closed = self->closeFile(); result >= 0 && closed < 0) result = closed;
            if (result < 0)
                self->fail(result);
            else
                self->state_ = static_cast<int>(State::completed);
            self->logRetimedPictures();
        }
        if (completion) completion();
    });
}

void WriterEngine::cancel() {
    queue_.post([self = shared_from_this()] {
        if (self->state() != State::writing && self->state() != State::unknown) return;
        self->state_ = static_cast<int>(State::cancelled);
        self->closeFile();
    });
}

int WriterEngine::writePacket(AVPacket& packet, const AVCodecContext& encoder, AVStream* stream) {
    // Without an edit list to hide it, the sound encoder's start-up delay
    // would sit before the recording's start, and making it fit would move
    // every track later than the pictures the timeline points at. Those
    // frames hold only the delay (or, for sound that begins within one
    // frame of the start, a few milliseconds of it), so they go.
    if (fragmentDuration_.count() > 0 && encoder.codec_type == AVMEDIA_TYPE_AUDIO && packet.dts != AV_NOPTS_VALUE &&
        packet.dts < 0)
        return 0;
    av_packet_rescale_ts(&packet, encoder.time_base, stream->time_base);
    packet.stream_index = stream->index;
    const int result = av_interleaved_write_frame(format_, &packet);
    if (result < 0) return result;
    // A full disk shows in the byte layer, not in the muxer's answer.
    return format_->pb && format_->pb->error < 0 ? format_->pb->error : 0;
}

void WriterEngine::logRetimedPictures() const {
    const std::int64_t moved = retimed_.moved, dropped = retimed_.dropped;
    if (moved == 0 && dropped == 0) return;
    const std::string text = url_.string() + ": " + std::to_string(moved) + " pictures moved to the next frame and " +
                             std::to_string(dropped) + " dropped, their own frames being taken";
    if (dropped > 0)
        Log::warning(text);
    else
        Log::debug(text);
}

void WriterEngine::fail(int status) {
    {
        MutexLock lock(mutex_);
        if (!error_) error_ = ffmpegError(status);
    }
    state_ = static_cast<int>(State::failed);
    closeFile();
}

int WriterEngine::closeFile() {
    if (!format_) return 0;
    int result = 0;
    if (format_->pb) result = avio_closep(&format_->pb);
    avformat_free_context(format_);
    format_ = nullptr;
    return result;
}

std::error_code WriterEngine::error() const {
    MutexLock lock(mutex_);
    return error_;
}

}  // namespace sorven::movie_writer_detail
