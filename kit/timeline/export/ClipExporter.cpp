#include "kit/timeline/export/ClipExporter.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <system_error>

#include "kit/core/FPS.h"
#include "kit/core/Log.h"
#include "kit/media/PixelFormat.h"

namespace sorven {

using Exporter::ExportError;

namespace {

// How often a writer that stopped asking for data is checked for having
// failed: its inputs ask for nothing once it has.
constexpr auto writerWatchInterval = std::chrono::milliseconds(200);

const MediaTime exportFrameDuration = MediaTime::make(1000, 30000);

}  // namespace

// The compositor repeats its last picture on an idle tick while its scene
// has no base layer; an export composes each picture itself, so the tick
// would only compose pictures nobody reads.
class ClipExporter::DroppingExecutor final : public Executor {
public:
    explicit DroppingExecutor(const Clock& clock) : clock_(clock) {}
    void post(Task) override {}
    void postAfter(Duration, Task, std::shared_ptr<CancelFlag>) override {}
    bool isCurrent() const override { return false; }
    const Clock& clock() const override { return clock_; }

private:
    const Clock& clock_;
};

MovieVideoSettings ClipExporter::videoSettings() {
    MovieVideoSettings settings;
    settings.codec = MovieVideoCodec::h264;
    settings.width = 1920;
    settings.height = 1080;
    settings.averageBitRate = 8'000'000;
    settings.expectedFrameRate = static_cast<int>(rawValue(FPS::standard));
    return settings;
}

MovieAudioSettings ClipExporter::audioSettings() {
    MovieAudioSettings settings;
    settings.numberOfChannels = 2;
    settings.sampleRate = 44100;
    return settings;
}

std::shared_ptr<ClipExporter> ClipExporter::make(const Timeline& timeline, const Clip& clip,
                                                 std::filesystem::path destinationPath, CompositorServices compositing,
                                                 ExportServices exporting, Environment environment) {
    return make(ClipExportSource::make(timeline, clip), std::move(destinationPath), std::move(compositing),
                std::move(exporting), std::move(environment));
}

std::shared_ptr<ClipExporter> ClipExporter::make(ClipExportSource source, std::filesystem::path destinationPath,
                                                 CompositorServices compositing, ExportServices exporting,
                                                 Environment environment) {
    return std::make_shared<ClipExporter>(Passkey{}, std::move(source), std::move(destinationPath),
                                          std::move(compositing), std::move(exporting), std::move(environment));
}

ClipExporter::ClipExporter(Passkey, ClipExportSource source, std::filesystem::path destinationPath,
                           CompositorServices compositing, ExportServices exporting, Environment environment)
    : source_(std::move(source)),
      destinationPath_(std::move(destinationPath)),
      exporting_(std::move(exporting)),
      environment_(std::move(environment)),
      idleTicks_(std::make_unique<DroppingExecutor>(compositing.clock)),
      remainingFrameCount_(source_.originalFrameCount),
      queue_(queueLabel) {
    report_.expectedSeconds = source_.duration;
    if (source_.error) return;
    pipeline_ = ServerVideoPipeline::make(false, *idleTicks_, std::move(compositing), environment_.pipeline);
    pipeline_->updateWithScene(source_.scene);
    pipeline_->setCaptureScopePostfix("Export");
}

ClipExporter::~ClipExporter() {
    // Answers of the reader and the compositor that come from here on are
    // dropped; one being handed over now is waited for.
    safety_.cancel();
    // Inputs finished ask for nothing more, so nothing reaches the queue
    // once it is gone; a movie left unfinished is abandoned.
    if (videoWriterInput_) videoWriterInput_->markAsFinished();
    if (audioWriterInput_) audioWriterInput_->markAsFinished();
    if (assetWriter_ && !finishing_) assetWriter_->cancelWriting();
    queue_.stop(ThreadQueue::Pending::drop);
}

void ClipExporter::cancel() {
    SORVEN_DCHECK(!queue_.isCurrent());
    safety_.cancel();
    // Waits for the running step: from here the export's state is ours.
    queue_.stop(ThreadQueue::Pending::drop);
    if (videoWriterInput_) videoWriterInput_->markAsFinished();
    if (audioWriterInput_) audioWriterInput_->markAsFinished();
    if (completed_) return;
    completed_ = true;
    completion_ = nullptr;
    progressHandler_ = nullptr;
    if (!assetWriter_) return;
    // A writer still finishing writes through the file it opened, which
    // the removal does not bring back.
    if (!finishing_) assetWriter_->cancelWriting();
    if (movie_) movie_->discard();
}

void ClipExporter::exportMovie(ProgressHandler progressHandler, Completion completion) {
    std::weak_ptr<ClipExporter> weak = weak_from_this();
    queue_.post([weak, progressHandler = std::move(progressHandler), completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        self->progressHandler_ = std::move(progressHandler);
        self->completion_ = std::move(completion);
        self->start();
    });
}

void ClipExporter::noteUnreadable(std::string reason) {
    report_.unreadableRecordings.push_back(
        {source_.clipTitle, source_.recording ? source_.recording->filename().string() : source_.recordingName,
         std::move(reason)});
}

void ClipExporter::start() {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (auto error = prepare()) {
        // What the writer made of the movie before it failed goes now: the
        // caller may end its process on the answer.
        if (movie_) movie_->discard();
        complete(*error);
        return;
    }
    assetWriter_->startSession(MediaTime::zero());
    std::weak_ptr<ClipExporter> weak = weak_from_this();
    videoWriterInput_->requestMediaDataWhenReady(queue_, [weak] {
        if (auto self = weak.lock()) self->source_.hasVideo ? self->exportVideo() : self->exportVideoNoBase();
    });
    audioWriterInput_->requestMediaDataWhenReady(queue_, [weak] {
        if (auto self = weak.lock()) self->exportAudio();
    });
    watchWriter();
}

std::optional<ExportError> ClipExporter::prepare() {
    if (source_.error) return source_.error;
    if (source_.recording) {
        // Pictures and sound each get a reader of their own: the pictures
        // are read ahead on another thread, the sound here.
        std::unique_ptr<AssetReader> videoReader;
        for (const bool video : {true, false}) {
            if (video && !source_.hasVideo) continue;
            auto reader = AssetReader::make(*source_.recording, pixelFormatCode(PixelFormat::nv12FullRange),
                                            source_.relativeStartTime, source_.relativeEndTime, video, !video);
            if (!reader) {
                Log::error("Could not read the recording " + source_.recording->string() + ": " +
                           reader.error().message());
                std::error_code ignored;
                noteUnreadable(std::filesystem::exists(*source_.recording, ignored) ? reader.error().message()
                                                                                    : "it is missing");
                return ExportError::readingError;
            }
            (video ? videoReader : audioReader_) = std::move(*reader);
        }
        if (videoReader && videoReader->hasVideoTrackOutput())
            pictureReader_ = std::make_unique<ClipPictureReader>(
                std::move(videoReader), safety_.bind([this](std::optional<SampleBuffer> sample) {
                    queue_.post(safety_.wrap(
                        [this, sample = std::move(sample)]() mutable { didReadPicture(std::move(sample)); }));
                }));
    }
    // A base layer with nothing to read would give a movie without a picture.
    if (source_.hasVideo && !pictureReader_) {
        if (source_.recording)
            Log::error("No video to export in " + source_.recording->string());
        else if (!source_.recordingName.empty())
            Log::error("No video to export: the recording " + source_.recordingName + " is refused, " +
                       source_.recordingRefusal);
        else
            Log::error("No video to export in a clip without recordings");
        noteUnreadable(source_.recording                ? "it holds no pictures"
                       : !source_.recordingName.empty() ? source_.recordingRefusal
                                                        : "the clip has no recording");
        return ExportError::readingError;
    }
    if (source_.shouldDetectFaces || source_.shouldGeneratePersonSegmentationMask)
        visionManager_ = exporting_.makeVisionManager();
    if (source_.hasVideo) identity_ = IdentityComposition::of(*pipeline_, visionManager_ != nullptr);

    // A name taken now is left as it is; the movie is written under a
    // name of its own and takes this one only once it is whole.
    std::error_code taken;
    if (std::filesystem::symlink_status(destinationPath_, taken).type() != std::filesystem::file_type::not_found &&
        !taken) {
        Log::error("Could not create the movie " + destinationPath_.string() + ": it exists");
        report_.writeFailure = std::make_error_code(std::errc::file_exists);
        return ExportError::writingError;
    }
    movie_ = std::make_unique<PartialMovie>(destinationPath_);
    auto writer = MovieWriter::create(movie_->path(), MovieFileType::mpeg4);
    if (!writer) {
        Log::error("Could not create the movie " + movie_->path().string() + ": " + writer.error().message());
        report_.writeFailure = writer.error();
        return ExportError::writingError;
    }
    assetWriter_ = std::move(*writer);
    videoWriterInput_ = std::make_shared<MovieWriterInput>(videoSettings());
    videoWriterInput_->setExpectsMediaDataInRealTime(false);
    if (!assetWriter_->canAdd(videoWriterInput_)) {
        Log::error("Missing video track not yet supported");
        return ExportError::videoInputError;
    }
    assetWriter_->add(videoWriterInput_);
    audioWriterInput_ = std::make_shared<MovieWriterInput>(audioSettings());
    audioWriterInput_->setExpectsMediaDataInRealTime(false);
    if (!assetWriter_->canAdd(audioWriterInput_)) {
        Log::error("Missing audio track not yet supported");
        return ExportError::audioInputError;
    }
    assetWriter_->add(audioWriterInput_);
    if (!assetWriter_->startWriting()) {
        Log::error("Could not start writing " + assetWriter_->description() + ": " + assetWriter_->error().message());
        report_.writeFailure = assetWriter_->error();
        return ExportError::writingError;
    }
    return std::nullopt;
}

// Moves pictures along as far as they go: composed ones to the writer in
// their order while it takes them, read ones into composing while few are
// in flight, and asks for more reads while few are asked. Runs whenever the
// writer has room, a picture was read or a picture was composed.
void ClipExporter::exportVideo() {
    SORVEN_DCHECK_RUN_ON(queue_);
    // After a failure, what is still being read or composed is dropped.
    if (finishing_ || completed_) {
        completeFailureOnceIdle();
        return;
    }
    bool moved = true;
    while (!finishedVideo_ && moved) {
        moved = false;
        while (!pendingPictures_.empty() && pendingPictures_.front().ready &&
               videoWriterInput_->isReadyForMoreMediaData()) {
            auto next = std::move(pendingPictures_.front());
            pendingPictures_.pop_front();
            ++firstPendingSequence_;
            if (!next.picture) {
                // The compositor said why; the movie goes on without this picture.
                Log::error("Skipping a picture the compositor could not compose", true);
                ++report_.picturesDropped;
                continue;
            }
            appendPicture(std::move(*next.picture), next.presentationTime, next.duration);
        }
        while (!readPictures_.empty() && pendingPictures_.size() < picturesInFlight) {
            auto sample = std::move(readPictures_.front());
            readPictures_.pop_front();
            startPicture(std::move(sample));
            moved = true;
        }
    }
    if (finishedVideo_) return;
    while (!readingEnded_ && readsAsked_ + readPictures_.size() < readAheadPictures) {
        ++readsAsked_;
        pictureReader_->readOne();
    }
    if (readingEnded_ && readsAsked_ == 0 && readPictures_.empty() && pendingPictures_.empty()) finishVideo();
}

void ClipExporter::didReadPicture(std::optional<SampleBuffer> sample) {
    SORVEN_DCHECK_RUN_ON(queue_);
    --readsAsked_;
    if (sample)
        readPictures_.push_back(std::move(*sample));
    else
        readingEnded_ = true;
    exportVideo();
}

void ClipExporter::startPicture(SampleBuffer sample) {
    ++report_.pictures;
    PendingPicture pending{sample.presentationTimeStamp() - source_.relativeStartTime, sample.duration(), std::nullopt,
                           false};
    if (sample.imageBuffer() && identity_.keeps(*sample.imageBuffer())) {
        pending.picture = std::move(sample);
        pending.ready = true;
        pendingPictures_.push_back(std::move(pending));
        return;
    }
    const std::uint64_t sequence = firstPendingSequence_ + pendingPictures_.size();
    pendingPictures_.push_back(std::move(pending));
    submit(std::move(sample), safety_.bind([this, sequence](std::optional<SampleBuffer> composed) {
        queue_.post(safety_.wrap(
            [this, sequence, composed = std::move(composed)]() mutable { didCompose(sequence, std::move(composed)); }));
    }));
}

void ClipExporter::didCompose(std::uint64_t sequence, std::optional<SampleBuffer> composed) {
    SORVEN_DCHECK_RUN_ON(queue_);
    SORVEN_DCHECK(sequence >= firstPendingSequence_ && sequence - firstPendingSequence_ < pendingPictures_.size());
    auto& pending = pendingPictures_[static_cast<std::size_t>(sequence - firstPendingSequence_)];
    pending.picture = std::move(composed);
    pending.ready = true;
    exportVideo();
}

void ClipExporter::exportVideoNoBase() {
    SORVEN_DCHECK_RUN_ON(queue_);
    while (!finishedVideo_ && videoWriterInput_->isReadyForMoreMediaData()) {
        if (!remainingFrameCount_ || *remainingFrameCount_ < 1) {
            finishVideo();
            return;
        }
        const int index = *source_.originalFrameCount - *remainingFrameCount_;
        *remainingFrameCount_ -= 1;
        ++report_.pictures;
        auto composed = compose(std::nullopt);
        if (!composed) {
            Log::error("Skipping a picture the compositor could not compose", true);
            ++report_.picturesDropped;
            continue;
        }
        appendPicture(std::move(*composed),
                      MediaTime::make(index * exportFrameDuration.value, exportFrameDuration.timescale),
                      exportFrameDuration);
    }
}

void ClipExporter::appendPicture(SampleBuffer composed, MediaTime presentationTime, MediaTime duration) {
    composed.setTiming({SampleTimingInfo{duration, presentationTime, MediaTime::invalidTime()}});
    if (videoWriterInput_->append(composed)) {
        ++report_.picturesWritten;
        const MediaTime shown = duration.isNumeric() && duration > MediaTime::zero() ? duration : exportFrameDuration;
        report_.movieSeconds = std::max(report_.movieSeconds, (presentationTime + shown).seconds());
    } else {
        ++report_.picturesDropped;
    }
    reportProgress(presentationTime);
}

void ClipExporter::exportAudio() {
    SORVEN_DCHECK_RUN_ON(queue_);
    while (!finishedAudio_ && audioWriterInput_->isReadyForMoreMediaData()) {
        auto sample = audioReader_ ? audioReader_->copyNextAudioSampleBuffer() : std::nullopt;
        if (!sample) {
            Log::debug("No more audio samples");
            audioWriterInput_->markAsFinished();
            finishedAudio_ = true;
            maybeFinish();
            return;
        }
        const MediaTime presentationTime = sample->presentationTimeStamp() - source_.relativeStartTime;
        // Sound before the clip's start would land before the movie's zero.
        if (presentationTime < MediaTime::zero()) continue;
        sample->setTiming({SampleTimingInfo{sample->duration(), presentationTime, MediaTime::invalidTime()}});
        audioWriterInput_->append(*sample);
    }
}

void ClipExporter::finishVideo() {
    Log::debug("No more video samples in clip exporter");
    videoWriterInput_->markAsFinished();
    finishedVideo_ = true;
    maybeFinish();
}

void ClipExporter::maybeFinish() {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (!finishedAudio_ || !finishedVideo_ || finishing_) return;
    finishing_ = true;
    // The exporter is held from here until the result, and released on its
    // own queue rather than on the writer's thread.
    assetWriter_->finishWriting([self = shared_from_this()]() mutable {
        ThreadQueue& queue = self->queue_;
        queue.post([self = std::move(self)] { self->didFinishWriting(); });
    });
}

void ClipExporter::didFinishWriting() {
    SORVEN_DCHECK_RUN_ON(queue_);
    Log::debug("Finished writing clip to " + destinationPath_.string());
    if (assetWriter_->status() != MovieWriter::Status::completed) {
        Log::error("Could not write " + assetWriter_->description() + ": " + assetWriter_->error().message());
        report_.writeFailure = assetWriter_->error();
        movie_->discard();
        complete(ExportError::writingError);
        return;
    }
    if (report_.picturesWritten == 0) {
        Log::error("No picture of the clip could be written to " + destinationPath_.string());
        noteUnreadable("none of its pictures could be read");
        movie_->discard();
        complete(ExportError::readingError);
        return;
    }
    if (auto error = movie_->publish()) {
        Log::error("Could not finish the movie " + destinationPath_.string() + ": " + error.message());
        report_.writeFailure = error;
        movie_->discard();
        complete(ExportError::writingError);
        return;
    }
    if (report_.degraded())
        Log::warning("The exported clip " + destinationPath_.string() + " is incomplete: " + report_.description());
    signExportedMovie(exporting_.sign, destinationPath_);
    complete(destinationPath_);
}

void ClipExporter::watchWriter() {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (finishing_ || completed_) return;
    const auto status = assetWriter_->status();
    if (status == MovieWriter::Status::failed || status == MovieWriter::Status::cancelled) {
        Log::error("Writing failed: " + assetWriter_->description() + ": " + assetWriter_->error().message());
        finishing_ = true;
        videoWriterInput_->markAsFinished();
        audioWriterInput_->markAsFinished();
        report_.writeFailure = assetWriter_->error();
        movie_->discard();
        failure_ = ExportError::writingError;
        completeFailureOnceIdle();
        return;
    }
    std::weak_ptr<ClipExporter> weak = weak_from_this();
    queue_.postAfter(writerWatchInterval, [weak] {
        if (auto self = weak.lock()) self->watchWriter();
    });
}

// Analyses the picture when the scene needs it and hands it to the
// compositor. The analysis reaches the compositor's queues just before its
// own picture is composed, so pictures composed together each see theirs.
void ClipExporter::submit(std::optional<SampleBuffer> input, ServerVideoPipeline::Completion completion) {
    const PixelBuffer* picture = input && input->imageBuffer() ? &*input->imageBuffer() : nullptr;
    std::optional<FaceObservations> faces;
    std::optional<PixelBuffer> mask;
    if (input && source_.shouldDetectFaces) {
        faces.emplace();
        if (picture)
            visionManager_->detectFaces(*picture, [&faces](FaceObservations found) { faces = std::move(found); });
    }
    if (input && source_.shouldGeneratePersonSegmentationMask && picture)
        visionManager_->generatePersonSegmentationMask(
            *picture, [&mask](std::optional<PixelBuffer> made) { mask = std::move(made); });
    if (faces || mask)
        VideoPipeline::pipelineQueue().post(
            [pipeline = pipeline_, faces = std::move(faces), mask = std::move(mask)]() mutable {
                if (faces) pipeline->faceObservationsQueue.enqueue(std::move(*faces));
                if (mask) pipeline->personSegmentationMaskQueue.enqueue(std::move(*mask));
            });
    pipeline_->render(std::move(input), std::move(completion));
}

std::optional<SampleBuffer> ClipExporter::compose(std::optional<SampleBuffer> input) {
    std::promise<std::optional<SampleBuffer>> composed;
    auto result = composed.get_future();
    submit(std::move(input),
           [&composed](std::optional<SampleBuffer> sample) { composed.set_value(std::move(sample)); });
    return result.get();
}

void ClipExporter::reportProgress(MediaTime presentationTime) {
    if (!progressHandler_) return;
    double progress = source_.duration > 0 ? presentationTime.seconds() / source_.duration : 1.0;
    if (!(progress >= 0)) progress = 0;
    progressHandler_(std::min(progress, 1.0));
}

// A failure is told only once every read and composition asked for has
// answered: until then the decoder's and the GPU's threads still work for
// this export, and a caller that ends its process on the answer would pull
// them out from under that work.
void ClipExporter::completeFailureOnceIdle() {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (!failure_ || readsAsked_ > 0) return;
    for (const auto& pending : pendingPictures_)
        if (!pending.ready) return;
    complete(*failure_);
}

void ClipExporter::complete(ExportResult result) {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (completed_) return;
    completed_ = true;
    if (auto completion = std::move(completion_)) completion(std::move(result));
}

}  // namespace sorven
