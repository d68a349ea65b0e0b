/*
 * Runs an export as a chain of steps on `queue_`: the start step sets up the run, `exportNextClip`
 * starts one clip and returns, and that clip's completion posts `clipDidFinish`, which ends the
 * export or starts the next clip. When the list is used up, `merge` joins the clips' movies,
 * measures the result and signs it. Success and failure both go through `complete`, which calls
 * back once and removes the work files. The run's state is touched only on `queue_`; `cancel` and
 * the destructor stop the queue before they touch it.
 */
#include "kit/timeline/export/TimelineExporter.h"

#include <algorithm>
#include <exception>

#include "kit/core/Log.h"
#include "kit/platform/Check.h"
#include "kit/platform/Uuid.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/timeline/ExportWorkFiles.h"
#include "kit/timeline/Timeline.h"
#include "kit/timeline/export/MovieJoiner.h"

namespace sorven {

using Exporter::ExportError;

std::shared_ptr<TimelineExporter> TimelineExporter::make(std::shared_ptr<Timeline> timeline,
                                                         std::filesystem::path destinationPath,
                                                         CompositorServices compositing, ExportServices exporting,
                                                         Environment environment) {
    return std::make_shared<TimelineExporter>(Passkey{}, std::move(timeline), std::move(destinationPath),
                                              std::move(compositing), std::move(exporting), std::move(environment));
}

namespace {

// The clips are signed as any exported movie is, but they are work files
// joined into the movie: whatever keeps them from being signed is said
// once, for the movie.
ExportServices quietlySigningClips(const ExportServices& exporting) {
    return ExportServices(
        [sign = exporting.sign](const std::filesystem::path& clip) {
            try {
                sign(clip);
            } catch (const std::exception&) {
            }
        },
        exporting.makeVisionManager);
}

}  // namespace

// `clipExporting_` is built from the member `exporting_`, not from the parameter, which has been
// moved from by then; this relies on `exporting_` being declared first in the class.
TimelineExporter::TimelineExporter(Passkey, std::shared_ptr<Timeline> timeline, std::filesystem::path destinationPath,
                                   CompositorServices compositing, ExportServices exporting, Environment environment)
    : timeline_(std::move(timeline)),
      destinationPath_(std::move(destinationPath)),
      compositing_(std::move(compositing)),
      exporting_(std::move(exporting)),
      clipExporting_(quietlySigningClips(exporting_)),
      environment_(std::move(environment)),
      queue_(queueLabel) {
    // `readyProcessingFolder` dereferences `library` whenever no folder is given. With both set,
    // the folder wins.
    SORVEN_CHECK(environment_.processingFolder || environment_.library);
}

TimelineExporter::~TimelineExporter() {
    queue_.stop(ThreadQueue::Pending::drop);
    clipExporter_.reset();
    removeWorkFiles();
}

void TimelineExporter::cancel() {
    // Stopping the queue waits for the running step, so a call from one of this exporter's own
    // callbacks would wait for itself.
    SORVEN_DCHECK(!queue_.isCurrent());
    // Waits for the running step (a clip's start, a join): from here the
    // export's state is ours.
    queue_.stop(ThreadQueue::Pending::drop);
    if (clipExporter_) clipExporter_->cancel();
    clipExporter_.reset();
    // A join runs whole within one step, so the movie is either finished
    // and handed over, or was never begun.
    completed_ = true;
    // Dropped without being called: a cancelled export gives its caller no result.
    completion_ = nullptr;
    progressHandler_ = nullptr;
    removeWorkFiles();
}

// Can be called repeatedly, since the list is emptied each time. Removal errors are ignored
// because a listed clip may never have got as far as making its file. The lock goes last, so the
// files stay covered until they are gone.
void TimelineExporter::removeWorkFiles() {
    for (const auto& file : workFiles_) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    workFiles_.clear();
    workLock_.reset();
}

void TimelineExporter::exportMovie(ProgressHandler progressHandler, Completion completion) {
    // The clips as they are now, read here on the project's thread; ambient
    // clips only log what was shown and have nothing to export.
    std::vector<PendingClip> clips;
    for (const auto& clip : timeline_->clips()) {
        if (clip->isAmbient()) continue;
        clips.push_back(PendingClip{ClipExportSource::make(*timeline_, *clip), clip->duration()});
    }
    // The queue is a member, so a step holding a strong pointer would keep the exporter alive
    // through its own queue. With a weak one, an exporter that is let go turns its waiting steps
    // into no-ops.
    std::weak_ptr<TimelineExporter> weak = weak_from_this();
    queue_.post([weak, clips = std::move(clips), progressHandler = std::move(progressHandler),
                 completion = std::move(completion)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        self->clips_ = std::move(clips);
        self->nextClip_ = 0;
        self->processedClipAssets_.clear();
        self->processedDuration_ = 0;
        self->totalDuration_ = 0;
        for (const auto& clip : self->clips_) self->totalDuration_ += clip.duration;
        self->report_ = ExportReport{};
        self->report_.expectedSeconds = self->totalDuration_;
        self->progressHandler_ = std::move(progressHandler);
        self->completion_ = std::move(completion);
        // This, `completion_` and the fresh report must be in place before
        // `readyProcessingFolder`, which reports a missing folder through `complete`.
        self->completed_ = false;
        // Has to come before the new lock is taken, because it also releases `workLock_`.
        self->removeWorkFiles();
        const auto folder = self->readyProcessingFolder();
        if (!folder) return;
        // What a killed export left goes first; this one's files are then
        // kept from any other sweep until they are removed at its end.
        ExportWorkFiles::removeLeftovers(*folder);
        self->workLock_ = ExportWorkFiles::holdWhileExporting(*folder);
        self->exportNextClip();
    });
}

void TimelineExporter::exportNextClip() {
    SORVEN_DCHECK_RUN_ON(queue_);
    clipExporter_.reset();
    // Also true at once for a project without clips (0 == 0); `merge` then finds an empty plan and
    // gives the reason.
    if (nextClip_ == clips_.size()) {
        merge();
        return;
    }
    const auto folder = readyProcessingFolder();
    if (!folder) return;
    const PendingClip& clip = clips_[nextClip_++];
    const auto temporary = *folder / (uuidToString(makeUuidBytes()) + ".mp4");
    // Listed before the clip's exporter starts, so a half-written movie is removed too.
    workFiles_.push_back(temporary);
    clipExporter_ = ClipExporter::make(clip.source, temporary, compositing_, clipExporting_, environment_.clip);

    std::weak_ptr<TimelineExporter> weak = weak_from_this();
    const double clipDuration = clip.duration;
    clipExporter_->exportMovie(
        [weak, clipDuration](double progress) {
            auto self = weak.lock();
            if (!self) return;
            self->queue_.post([weak, progress, clipDuration] {
                auto self = weak.lock();
                if (!self || self->completed_ || self->totalDuration_ <= 0) return;
                // With clips of 10 s and 30 s, the first done and the second halfway: (30 * 0.5 +
                // 10) / 40 = 0.625. `processedDuration_` adds up measured movie lengths while the
                // total adds up clip durations, so the share can pass 1 and is clamped.
                const double overall = (clipDuration * progress + self->processedDuration_) / self->totalDuration_;
                if (self->progressHandler_) self->progressHandler_(std::clamp(overall, 0.0, 1.0));
            });
        },
        [weak](ExportResult result) {
            auto self = weak.lock();
            if (!self) return;
            // Posted rather than called directly: `clipDidFinish` destroys the clip's exporter,
            // which must not happen inside that exporter's own callback.
            self->queue_.post([weak, result = std::move(result)]() mutable {
                if (auto self = weak.lock()) self->clipDidFinish(std::move(result));
            });
        });
}

void TimelineExporter::clipDidFinish(ExportResult result) {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (completed_) return;
    if (clipExporter_) {
        // Read before the result is looked at, so a clip that is left out still names its
        // unreadable recordings, and before `exportNextClip` or `complete` destroys the exporter.
        const auto clip = clipExporter_->report();
        report_.pictures += clip.pictures;
        report_.picturesWritten += clip.picturesWritten;
        report_.picturesDropped += clip.picturesDropped;
        report_.unreadableRecordings.insert(report_.unreadableRecordings.end(), clip.unreadableRecordings.begin(),
                                            clip.unreadableRecordings.end());
        if (clip.writeFailure) report_.writeFailure = clip.writeFailure;
    }
    if (const auto* error = std::get_if<ExportError>(&result)) {
        if (*error != ExportError::readingError) {
            complete(*error);
            return;
        }
        Log::warning("Leaving out a clip whose recording could not be read");
        ++report_.clipsLeftOut;
        exportNextClip();
        return;
    }
    const auto& url = std::get<std::filesystem::path>(result);
    auto movie = MovieJoiner::probe(url);
    if (!movie) {
        Log::error("Could not read the exported clip " + url.string() + ": " + movie.error().message());
        // Unlike a recording that cannot be read, a clip's movie that was written but cannot be
        // probed ends the whole export.
        complete(ExportError::readingError);
        return;
    }
    processedClipAssets_.push_back(*movie);
    processedDuration_ += movie->videoDuration ? movie->videoDuration->seconds() : 0;
    exportNextClip();
}

void TimelineExporter::merge() {
    SORVEN_DCHECK_RUN_ON(queue_);
    plan_ = CompositionPlan::make(processedClipAssets_);
    if (plan_->segments.empty()) {
        // Every clip's recording failed to read: that, and which ones, is
        // what the user needs to hear; nothing failed to write. Otherwise
        // there was nothing to write from, and that is the reason given.
        if (report_.clipsLeftOut == 0)
            report_.writeFailure =
                clips_.empty() ? Exporter::NothingToExport::noRecordedClip : Exporter::NothingToExport::noPicture;
        Log::error(report_.writeFailure ? report_.writeFailure.message()
                                        : "Nothing to export: no clip gave a movie with a picture");
        // One clip left out is enough for `readingError`, even if the others gave movies without a
        // picture.
        complete(report_.clipsLeftOut > 0 ? ExportError::readingError : ExportError::writingError);
        return;
    }
    // The movie goes beside the clips' in the library, which may have gone
    // while they were made.
    const auto folder = readyProcessingFolder();
    if (!folder) return;
    if (auto error = MovieJoiner::join(*plan_, destinationPath_, *folder, ClipExporter::videoSettings(),
                                       ClipExporter::audioSettings())) {
        Log::error("Could not join the clips into " + destinationPath_.string() + ": " + error.message());
        report_.writeFailure = error;
        complete(ExportError::writingError);
        return;
    }
    // A failed probe does not fail the export; the report merely goes without a measured length.
    // It comes before `degraded()` so that the length is there to compare.
    if (auto joined = MovieJoiner::probe(destinationPath_); joined && joined->videoDuration)
        report_.movieSeconds = joined->videoDuration->seconds();
    if (report_.degraded())
        Log::warning("The exported movie " + destinationPath_.string() + " is incomplete: " + report_.description());
    signExportedMovie(exporting_.sign, destinationPath_);
    // The clips' progress may stop short of the end: with 10 s of 40 left out, it stops near 0.75.
    if (progressHandler_) progressHandler_(1.0);
    complete(destinationPath_);
}

Result<std::filesystem::path> TimelineExporter::readyProcessingFolder() {
    SORVEN_DCHECK_RUN_ON(queue_);
    Result<std::filesystem::path> folder = std::filesystem::path();
    if (environment_.processingFolder) {
        std::error_code error;
        folder = *environment_.processingFolder;
        // A plain file at this path gives false without an error, so a missing-directory error is
        // put in its place.
        if (!std::filesystem::is_directory(*folder, error))
            folder = error ? error : std::make_error_code(std::errc::no_such_file_or_directory);
    } else {
        folder = environment_.library->readyProcessingFolder();
    }
    if (!folder) {
        Log::error("Cannot export into the processing folder: " + folder.error().message());
        report_.writeFailure = folder.error();
        complete(ExportError::writingError);
    }
    return folder;
}

// The state is final and the work files are gone before the caller hears of the result.
// `completed_` makes later calls, results and progress do nothing.
void TimelineExporter::complete(ExportResult result) {
    SORVEN_DCHECK_RUN_ON(queue_);
    if (completed_) return;
    completed_ = true;
    clipExporter_.reset();
    removeWorkFiles();
    if (auto completion = std::move(completion_)) completion(std::move(result));
}

}  // namespace sorven
