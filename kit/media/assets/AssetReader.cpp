/*
 * Decodes one movie's video and sound over a time range and hands them out one sample at a time.
 * make() builds an Engine on the reader's worker queue and keeps it only if the file opens. The
 * copy methods and startReading() then pass each step to the Engine through queue_.sync(), so
 * decoder state is touched on that queue alone while the caller waits. Each Engine step also moves
 * a shared status from reading to completed or failed. A reader is driven either by the copy
 * methods or by startReading(), and both start the Engine before pulling from it.
 */
#include "kit/media/assets/AssetReader.h"

#include <cstdio>

#include "kit/core/Log.h"
#include "kit/media/MediaStatus.h"
#include "kit/media/assets/FFmpegError.h"
#include "kit/media/assets/MovieAudioTrack.h"
#include "kit/media/assets/MovieDemuxer.h"
#include "kit/media/assets/MovieVideoTrack.h"
#include "kit/media/assets/VideoFrameConverter.h"
#include "kit/platform/DispatchQueue.h"

namespace sorven {

// Everything FFmpeg: lives and runs on the reader's worker.
struct AssetReader::Engine {
    // The range is half open: a picture at `end` is already outside it. `end` may be positive
    // infinity, which reads to the end of the file.
    MediaTime start;
    MediaTime end;
    std::unique_ptr<MovieVideoTrack> video;
    std::unique_ptr<MovieAudioTrack> audio;
    std::unique_ptr<VideoFrameConverter> converter;
    // Set by the first successful start and not cleared again. The next methods test this instead
    // of `status`, so when one track fails the other can still be read to its end.
    bool started = false;
    bool videoDone = false;
    bool audioDone = false;
    bool firstPicture = true;
    Status status = Status::unknown;
    std::optional<std::error_code> error;

    // Opens one demuxer per wanted track and creates the decoders, but does not start or seek
    // them. A wanted kind the file lacks is left out without an error, and its pointer stays null.
    std::error_code open(const std::filesystem::path& url, std::uint32_t outputFormat, bool readVideo, bool readAudio) {
        auto demuxer = MovieDemuxer::open(url);
        if (!demuxer) return demuxer.error();
        const bool wantsVideo = readVideo && (*demuxer)->hasTrack(TrackKind::video);
        const bool wantsAudio = readAudio && (*demuxer)->hasTrack(TrackKind::audio);
        if (wantsVideo && !VideoFrameConverter::canProduce(outputFormat)) return MediaStatus::unsupportedFormat;
        if (wantsAudio) {
            // Each output reads the file on its own, so neither has to hold
            // the other's packets while the consumer pulls them unevenly.
            auto own = wantsVideo ? MovieDemuxer::open(url) : std::move(demuxer);
            if (!own) return own.error();
            (*own)->selectTrack(TrackKind::audio);
            audio = std::make_unique<MovieAudioTrack>(std::move(*own));
            if (!audio->hasDecoder()) return ffmpegError(AVERROR_DECODER_NOT_FOUND);
        }
        // `demuxer` still holds its value here, because the sound branch moves it away only when
        // no video is wanted.
        if (wantsVideo) {
            (*demuxer)->selectTrack(TrackKind::video);
            video = std::make_unique<MovieVideoTrack>(std::move(*demuxer), 0);
            if (!video->hasDecoder()) return ffmpegError(AVERROR_DECODER_NOT_FOUND);
            converter =
                std::make_unique<VideoFrameConverter>(outputFormat, VideoFrameConverter::WhenPoolIsEmpty::allocate);
        }
        // With no output wanted this still succeeds; startReading() then goes straight to
        // completed.
        return {};
    }

    // The underlying reader's start: decoders open, both outputs at `start`.
    bool startReading() {
        // Reading and completed are refused, so a running reader is not sent back to the start. A
        // failed one may try again.
        if (status != Status::unknown && status != Status::failed) return false;
        std::error_code failure;
        // Each step runs only while `failure` is empty, so the first error is the one reported.
        // Both tracks are started before either is sought.
        if (video && !failure) failure = video->start();
        if (audio && !failure) failure = audio->start();
        if (video && !failure && video->seek(start) == MovieVideoTrack::SeekResult::failed) failure = video->error();
        if (audio && !failure && !audio->seek(start)) failure = audio->error();
        if (failure) {
            status = Status::failed;
            error = failure;
            return false;
        }
        status = Status::reading;
        error.reset();
        started = true;
        // Without any output there is nothing to wait for, so the status becomes completed here
        // instead of staying at reading.
        updateStatus();
        return true;
    }

    // Completes the reader once each output that exists is done. Only reading can change here, so
    // a failure is not overwritten when the other track ends later.
    void updateStatus() {
        if (status != Status::reading) return;
        if ((!video || videoDone) && (!audio || audioDone)) status = Status::completed;
    }

    // Ends one track, whether by its end, the range's end or an error; an empty `trackError` means
    // a normal end. Only the first failure is stored, since the status has left reading by the
    // time a second arrives.
    void finish(bool& done, std::error_code trackError) {
        done = true;
        if (trackError && status == Status::reading) {
            status = Status::failed;
            error = trackError;
        }
        updateStatus();
    }

    std::optional<SampleBuffer> nextVideo() {
        if (!video || !started || videoDone) return std::nullopt;
        while (true) {
            auto picture = video->next();
            // Pictures arrive in presentation order, so the first one at or after `end` means no
            // later one can belong to the range.
            if (!picture || picture->presentationTime >= end) {
                finish(videoDone, video->error());
                return std::nullopt;
            }
            MediaTime presentation = picture->presentationTime;
            MediaTime duration = picture->duration;
            // For a start of 1.00 s, a picture at 0.98 s lasting 0.04 s ends at 1.02 s, so it
            // comes out at 1.00 s with 0.02 s left. One that ends at or before the start keeps its
            // full duration.
            if (firstPicture && presentation < start) {
                // The frame showing at the start is the range's first.
                if (picture->end() > start) duration = picture->end() - start;
                presentation = start;
            }
            firstPicture = false;
            auto pixels = converter->convert(*picture->frame);
            // A picture that cannot be converted or wrapped is skipped, because returning nothing
            // would tell the caller that the video is over.
            if (!pixels) continue;
            auto sample = SampleBuffer::make(std::move(*pixels),
                                             SampleTimingInfo{duration, presentation, MediaTime::invalidTime()});
            if (sample) return std::move(*sample);
        }
    }

    std::optional<SampleBuffer> nextAudio() {
        if (!audio || !started || audioDone) return std::nullopt;
        auto block = audio->next(end);
        if (!block) finish(audioDone, audio->error());
        return block;
    }
};

Result<std::unique_ptr<AssetReader>> AssetReader::make(const std::filesystem::path& url, std::uint32_t outputFormat,
                                                       MediaTime startTime, MediaTime endTime, bool shouldReadVideo,
                                                       bool shouldReadAudio) {
    // An end equal to the start passes and gives an empty range.
    if (!startTime.isNumeric() || !(endTime.isNumeric() || endTime.isPositiveInfinity()) || endTime < startTime)
        return MediaStatus::invalidParameter;
    std::unique_ptr<AssetReader> reader(new AssetReader(startTime, endTime));
    auto error = reader->queue_.sync([&] {
        auto engine = std::make_unique<Engine>();
        engine->start = startTime;
        engine->end = endTime;
        auto failure = engine->open(url, outputFormat, shouldReadVideo, shouldReadAudio);
        // engine_ is set only on success, and the other methods use it without a null check. After
        // a failure the Engine is destroyed here, still on the worker, and make() returns the
        // error instead of the reader.
        if (!failure) {
            reader->hasVideoOutput_ = engine->video != nullptr;
            reader->hasAudioOutput_ = engine->audio != nullptr;
            reader->engine_ = std::move(engine);
        }
        return failure;
    });
    if (error) return error;
    return reader;
}

AssetReader::AssetReader(MediaTime startTime, MediaTime endTime)
    : startTime_(startTime), endTime_(endTime), queue_(DispatchQueue::uniqueLabel("co.sorven.AssetReader")) {}

AssetReader::~AssetReader() {
    // Pictures and FFmpeg's contexts go on the thread they belong to.
    queue_.sync([this] { engine_.reset(); });
    // Stopping comes last because the reset above needs the worker to run.
    queue_.stop();
}

AssetReader::Status AssetReader::readerStatus() const {
    return queue_.sync([this] { return engine_->status; });
}

std::optional<std::error_code> AssetReader::readerError() const {
    return queue_.sync([this] { return engine_->error; });
}

void AssetReader::startIfNeeded() {
    if (didStartReading_) return;
    if (queue_.sync([this] { return engine_->startReading(); })) {
        didStartReading_ = true;
        return;
    }
    const auto error = readerError();
    Log::error("Could not start reading asset " + (error ? describe(*error) : std::string("nil")));
}

std::optional<SampleBuffer> AssetReader::copyNextVideoSampleBuffer() {
    startIfNeeded();
    // After a failed start this returns nothing, as `started` is still false.
    return queue_.sync([this] { return engine_->nextVideo(); });
}

std::optional<SampleBuffer> AssetReader::copyNextAudioSampleBuffer() {
    startIfNeeded();
    return queue_.sync([this] { return engine_->nextAudio(); });
}

void AssetReader::startReading() {
    status_ = readerStatus();
    if (!queue_.sync([this] { return engine_->startReading(); })) {
        std::fputs(">>> Error start reading\n", stdout);
        std::fflush(stdout);
    }
    // A refused first start leaves the status at failed, so the loop is skipped and only the
    // status after it is published.
    while (readerStatus() == Status::reading) {
        auto sample = queue_.sync([this] { return engine_->nextVideo(); });
        const bool more = sample.has_value();
        // The absent sample that ends the video is stored too, so observers see the stream become
        // empty.
        sampleBuffer_ = std::move(sample);
        status_ = readerStatus();
        // The underlying reader keeps reading while a sound output it was
        // given is unread; the video running out ends this loop.
        if (!more) break;
    }
    status_ = readerStatus();
}

}  // namespace sorven
