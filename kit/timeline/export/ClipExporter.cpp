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
    void post(Task) override {}
    void postAfter(Duration, Task, std::shared_ptr<CancelFlag>) override {}
    bool isCurrent() const override { return false; }
    const Clock& clock() const override { return HostClock::shared(); }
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
                                                 std::filesystem::path destinationPath, Environment environment) {
    return make(ClipExportSource::make(timeline, clip), std::move(destinationPath), std::move(environment));
}

std::shared_ptr<ClipExporter> ClipExporter::make(ClipExportSource source, std::filesystem::path destinationPath,
                                                 Environment environment) {
    return std::make_shared<ClipExporter>(Passkey{}, std::move(source), std::move(destinationPath),
                                          std::move(environment));
}

ClipExporter::ClipExporter(Passkey, ClipExportSource source, std::filesystem::path destinationPath,
                           Environment environment)
    : source_(std::move(source)),
      destinationPath_(std::move(destinationPath)),
      environment_(std::move(environment)),
      idleTicks_(std::make_unique<DroppingExecutor>()),
      remainingFrameCount_(source_.originalFrameCount),
      queue_(queueLabel) {
    if (!environment_.signFile) environment_.signFile = fileSignerSigning();
    if (source_.error) return;
    auto pipelineEnvironment = environment_.pipeline;
    pipelineEnvironment.tickExecutor = idleTicks_.get();
    pipeline_ = ServerVideoPipeline::make(false, std::move(pipelineEnvironment));
    pipeline_->updateWithScene(source_.scene);
    pipeline_->setCaptureScopePostfix("Export");
}

ClipExporter::~ClipExporter() {
    // Inputs finished ask for nothing more, so nothing reaches the queue
    // once it is gone; a movie left unfinished is abandoned.
    if (videoWriterInput_) videoWriterInput_->markAsFinished();
    if (audioWriterInput_) audioWriterInput_->markAsFinished();
    if (assetWriter_ && !finishing_) assetWriter_->cancelWriting();
    queue_.stop(ThreadQueue::Pending::drop);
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

void ClipExporter::start() {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (auto error = prepare()) {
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
        auto reader = AssetReader::make(*source_.recording, pixelFormatCode(PixelFormat::nv12FullRange),
                                        source_.relativeStartTime, source_.relativeEndTime, source_.hasVideo, true);
        if (!reader) {
            Log::error("Could not read the recording " + source_.recording->string() + ": " + reader.error().message());
            return ExportError::readingError;
        }
        reader_ = std::move(*reader);
    }
    // A base layer with nothing to read would give a movie without a picture.
    if (source_.hasVideo && !(reader_ && reader_->hasVideoTrackOutput())) {
        Log::error("No video to export in " +
                   (source_.recording ? source_.recording->string() : "a clip without recordings"));
        return ExportError::readingError;
    }
    if (source_.shouldDetectFaces || source_.shouldGeneratePersonSegmentationMask)
        visionManager_ =
            environment_.makeVisionManager ? environment_.makeVisionManager() : std::make_unique<VisionManager>();

    auto writer = MovieWriter::create(destinationPath_, MovieFileType::mpeg4);
    if (!writer) {
        Log::error("Could not create the movie " + destinationPath_.string() + ": " + writer.error().message());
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
        return ExportError::writingError;
    }
    return std::nullopt;
}

void ClipExporter::exportVideo() {
    SORVEN_DCHECK_RUN_ON(queue_);
    while (!finishedVideo_ && videoWriterInput_->isReadyForMoreMediaData()) {
        auto sample = reader_ ? reader_->copyNextVideoSampleBuffer() : std::nullopt;
        if (!sample) {
            finishVideo();
            return;
        }
        const MediaTime presentationTime = sample->presentationTimeStamp() - source_.relativeStartTime;
        const MediaTime duration = sample->duration();
        auto composed = compose(std::move(sample));
        if (!composed) {
            // The compositor said why; the movie goes on without this picture.
            Log::error("Skipping a picture the compositor could not compose", true);
            continue;
        }
        appendPicture(std::move(*composed), presentationTime, duration);
    }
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
        auto composed = compose(std::nullopt);
        if (!composed) {
            Log::error("Skipping a picture the compositor could not compose", true);
            continue;
        }
        appendPicture(std::move(*composed),
                      MediaTime::make(index * exportFrameDuration.value, exportFrameDuration.timescale),
                      exportFrameDuration);
    }
}

void ClipExporter::appendPicture(SampleBuffer composed, MediaTime presentationTime, MediaTime duration) {
    composed.setTiming({SampleTimingInfo{duration, presentationTime, MediaTime::invalidTime()}});
    if (videoWriterInput_->append(composed)) ++picturesWritten_;
    reportProgress(presentationTime);
}

void ClipExporter::exportAudio() {
    SORVEN_DCHECK_RUN_ON(queue_);
    while (!finishedAudio_ && audioWriterInput_->isReadyForMoreMediaData()) {
        auto sample = reader_ ? reader_->copyNextAudioSampleBuffer() : std::nullopt;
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
    std::error_code ignored;
    if (assetWriter_->status() != MovieWriter::Status::completed) {
        Log::error("Could not write " + assetWriter_->description() + ": " + assetWriter_->error().message());
        std::filesystem::remove(destinationPath_, ignored);
        complete(ExportError::writingError);
        return;
    }
    if (picturesWritten_ == 0) {
        Log::error("No picture of the clip could be written to " + destinationPath_.string());
        std::filesystem::remove(destinationPath_, ignored);
        complete(ExportError::readingError);
        return;
    }
    signExportedMovie(environment_.signFile, destinationPath_);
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
        std::error_code ignored;
        std::filesystem::remove(destinationPath_, ignored);
        complete(ExportError::writingError);
        return;
    }
    std::weak_ptr<ClipExporter> weak = weak_from_this();
    queue_.postAfter(writerWatchInterval, [weak] {
        if (auto self = weak.lock()) self->watchWriter();
    });
}

std::optional<SampleBuffer> ClipExporter::compose(std::optional<SampleBuffer> input) {
    const PixelBuffer* picture = input && input->imageBuffer() ? &*input->imageBuffer() : nullptr;
    if (input && source_.shouldDetectFaces) {
        FaceObservations faces;
        if (picture)
            visionManager_->detectFaces(*picture, [&faces](FaceObservations found) { faces = std::move(found); });
        pipeline_->faceObservationsQueue.enqueue(std::move(faces));
    }
    if (input && source_.shouldGeneratePersonSegmentationMask) {
        std::optional<PixelBuffer> mask;
        if (picture)
            visionManager_->generatePersonSegmentationMask(
                *picture, [&mask](std::optional<PixelBuffer> made) { mask = std::move(made); });
        if (mask) pipeline_->personSegmentationMaskQueue.enqueue(std::move(*mask));
    }
    std::promise<std::optional<SampleBuffer>> composed;
    auto result = composed.get_future();
    pipeline_->render(std::move(input),
                      [&composed](std::optional<SampleBuffer> sample) { composed.set_value(std::move(sample)); });
    return result.get();
}

void ClipExporter::reportProgress(MediaTime presentationTime) {
    if (!progressHandler_) return;
    double progress = source_.duration > 0 ? presentationTime.seconds() / source_.duration : 1.0;
    if (!(progress >= 0)) progress = 0;
    progressHandler_(std::min(progress, 1.0));
}

void ClipExporter::complete(ExportResult result) {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (completed_) return;
    completed_ = true;
    if (auto completion = std::move(completion_)) completion(std::move(result));
}

}  // namespace sorven
