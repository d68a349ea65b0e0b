/*
 * Records pictures and sound into a temporary movie and, after the stop, moves it to its
 * destination or to another folder that takes it. Samples enter through offer(), wait in a bounded
 * list and are written by appendOffered() on the recording queue, which also runs start() and
 * stop(). Closing the writer leads to finished(), which hands a completed movie to deliver() and a
 * broken one to keepWhatWasWritten(). A recovery note made before writing starts outlives a movie
 * left in its temporary place, and goes once the movie is moved or removed. Errors and the keep
 * report have their own mutex, so they can be read off the queue.
 */
#include "kit/timeline/recording/Recorder.h"
#include "kit/platform/Mutex.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <utility>

#include "kit/core/Log.h"
#include "kit/core/helpers/FileHelpers.h"
#include "kit/media/MediaStatus.h"
#include "kit/media/PictureLoss.h"
#include "kit/media/assets/MovieLength.h"
#include "kit/media/assets/MovieSalvage.h"
#include "kit/media/assets/MovieWriter.h"
#include "kit/platform/Check.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/RecordingJournal.h"

namespace sorven {

namespace {

// Values other than the two tested fall through to the last message, so a code added to
// RecorderError reads as a failed write until it gets its own branch.
class RecorderErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "recorder"; }
    std::string message(int value) const override {
        if (static_cast<RecorderError>(value) == RecorderError::destinationGone)
            return "The recording's folder is no longer there: its disk may have been removed.";
        if (static_cast<RecorderError>(value) == RecorderError::keptNowhere)
            return "The recording's folder is no longer there, and no folder on this computer could keep the "
                   "movie.";
        return "The movie could not be written to the end.";
    }
};

std::string describe(const std::error_code& error) { return error ? error.message() : "nil"; }

}  // namespace

// Error codes compare their categories by address, so there must be one object for the whole
// process; the function-local static gives that and is built on first use.
const std::error_category& recorderErrorCategory() {
    static const RecorderErrorCategory category;
    return category;
}

// Built as a shared object because offer() and stop() take weak_from_this(), which yields nothing
// for an object no shared pointer owns.
std::shared_ptr<Recorder> Recorder::make(std::filesystem::path destination, const Clock& clock, Options options) {
    return std::make_shared<Recorder>(Passkey(), std::move(destination), clock, std::move(options));
}

Recorder::Recorder(Passkey, std::filesystem::path destination, const Clock& clock, Options options)
    : destinationFilePathURL_(std::move(destination)),
      clock_(clock),
      options_(std::move(options)),
      recordingQueue_(DispatchQueue::uniqueLabel("co.sorven.Recorder")) {
    // start() calls this function without testing it, so a recorder without one is refused here.
    SORVEN_CHECK(options_.temporaryFile != nullptr);
}

// A megabit counts as 1024 * 1024 bits here: a rate of 8 megabits gives 8,388,608. No choice
// counts as medium, and the cast cuts off any fraction of a bit.
std::int64_t Recorder::averageBitRate(std::optional<Bitrate> bitrate) {
    return static_cast<std::int64_t>(bitrateInMegabits(bitrate.value_or(Bitrate::medium)) * 1024 * 1024);
}

std::int64_t Recorder::selectedAverageBitRate() {
    return averageBitRate(PersistentSettings::selectedBitrate().wrappedValue());
}

bool Recorder::PictureCounts::degraded() const {
    return PictureLoss::isDegraded(static_cast<double>(written), static_cast<double>(offered));
}

std::optional<std::filesystem::path> Recorder::temporaryFilePathURL() const {
    SORVEN_DCHECK_RUN_ON(recordingQueue_);
    return temporaryFilePathURL_;
}

bool Recorder::isRecording() const {
    SORVEN_DCHECK_RUN_ON(recordingQueue_);
    return isRecording_;
}

// Guarded by the mutex and not by the queue: finished() sets the error from the writer's
// completion, which is not posted to recordingQueue_.
std::error_code Recorder::lastError() const {
    MutexLock lock(errorMutex_);
    return lastError_;
}

void Recorder::setLastError(std::error_code error) {
    MutexLock lock(errorMutex_);
    lastError_ = error;
}

// Empty in two cases: no movie had to be kept elsewhere, or none of the places took it.
// keepReport() tells them apart, as the second leaves a report.
std::optional<std::filesystem::path> Recorder::keptAside() const {
    MutexLock lock(errorMutex_);
    return keepReport_ ? keepReport_->keptAs : std::nullopt;
}

std::optional<Recorder::KeepReport> Recorder::keepReport() const {
    MutexLock lock(errorMutex_);
    return keepReport_;
}

// One line per refusing folder, then one for where the movie is now. With /a refused for lack of
// space and the movie kept as /b/m.mov, the text is "It could not be kept in /a: …." and, on the
// next line, "The movie is kept as /b/m.mov."
std::string Recorder::keepReportText(const KeepReport& report) {
    std::string text;
    for (const auto& refusal : report.refused)
        text += (text.empty() ? "" : "\n") + std::string("It could not be kept in ") + refusal.folder.string() + ": " +
                refusal.why.message() + ".";
    if (!text.empty()) text += "\n";
    if (report.keptAs) return text + "The movie is kept as " + report.keptAs->string() + ".";
    if (report.writtenOnVanishedDisk)
        return text + "It is left on the disk that went away, as " + report.written.string() +
               ": once that disk is back, the project's next opening takes it in.";
    return text + "It stays as " + report.written.string() + ".";
}

// The first choice that is filled in wins: the list of places, then the single folder, then the
// default places. They are not merged, so a given list replaces the defaults entirely.
std::vector<KeepingPlace> Recorder::keepPlaces() const {
    if (!options_.keepPlaces.empty()) return options_.keepPlaces;
    if (!options_.keepFolder.empty()) return {keepingPlaceAt(options_.keepFolder)};
    return keptRecordingsPlaces();
}

// Returns once start() has run, so its outcome can be read straight away. Calling it on the
// recording queue would make the queue wait for itself, hence the check.
void Recorder::startRecording() {
    SORVEN_DCHECK(!recordingQueue_.isCurrent());
    recordingQueue_.sync([this] {
        SORVEN_DCHECK_RUN_ON(recordingQueue_);
        start();
    });
}

void Recorder::stopRecording(Completion completion) {
    SORVEN_DCHECK(!recordingQueue_.isCurrent());
    // Capturing the completion by reference holds because sync() returns after the lambda has run;
    // stop() then moves it on. The completion itself may run after stopRecording() has returned.
    recordingQueue_.sync([this, &completion] {
        SORVEN_DCHECK_RUN_ON(recordingQueue_);
        stop(std::move(completion));
    });
}

// Sets up the folders, the writer and its inputs, then the recovery note, and begins writing last.
// The status stays started from here until finished() ends it, so a start that comes while the
// previous movie is still being closed is ignored.
void Recorder::start() {
    if (recordingStatus_.get() == Status::started) return;
    setLastError({});
    {
        MutexLock lock(errorMutex_);
        keepReport_.reset();
    }
    temporaryFilePathURL_ = options_.temporaryFile();
    // Taken before the movie is created, so that reachable() can later be asked for the file even
    // when its folder has gone from its path.
    folders_ = std::make_shared<const RecordingFolders>(
        RecordingFolders::hold(*temporaryFilePathURL_, destinationFilePathURL_));
    // A new recording looks at its folders with its first picture, and may report their loss once
    // again.
    foldersLookedAt_.reset();
    foldersGone_ = false;
    std::cout << ">>>> Starting recording to temp:" << fileURLString(*temporaryFilePathURL_) << std::endl;

    auto created = MovieWriter::create(*temporaryFilePathURL_, MovieFileType::quickTimeMovie);
    if (!created) {
        setLastError(created.error());
        Log::error("Failed to create AVAssetWriter");
        return;
    }
    auto writer = *created;
    // Writing in fragments is what lets keepWhatWasWritten() save the whole ones when the movie is
    // never properly closed.
    writer->setFragmentDuration(fragmentDuration);

    MovieVideoSettings video;
    video.codec = MovieVideoCodec::hevc;
    video.width = 1920;
    video.height = 1080;
    // Asked at each start, so a changed setting applies to the next recording and not to the one
    // running.
    video.averageBitRate = options_.averageBitRate ? options_.averageBitRate() : selectedAverageBitRate();
    auto videoInput = std::make_shared<MovieWriterInput>(video);
    videoInput->setExpectsMediaDataInRealTime(true);
    if (writer->canAdd(videoInput))
        writer->add(videoInput);
    else
        Log::error("Failed to add asset writer video input");
    assetWriterVideoInput_ = videoInput;

    auto audioInput = std::make_shared<MovieWriterInput>(MovieAudioSettings{2, 44100});
    audioInput->setExpectsMediaDataInRealTime(true);
    if (writer->canAdd(audioInput))
        writer->add(audioInput);
    else
        Log::error("Failed to add asset writer audio input");
    assetWriterAudioInput_ = audioInput;

    // The note comes first: a movie that exists always has one until it has
    // been dealt with. Without it the recording still runs, but a crash would
    // leave it for nobody to recover.
    RecordingJournal note{std::filesystem::absolute(destinationFilePathURL_), options_.sourceID};
    std::shared_ptr<FileDescriptor> journal;
    if (auto made = note.create(*temporaryFilePathURL_))
        journal = std::move(*made);
    else
        Log::warning("No recovery note for " + fileURLString(*temporaryFilePathURL_) + ": " + made.error().message());

    // Not waiting for the encoders: on a busy machine they take seconds to
    // open, and what the source and the microphone give meanwhile waits for
    // them in the writer instead of being lost before the recording starts.
    if (writer->beginWriting()) {
        // Kept as a member only once writing has begun; on failure the local pointer goes to
        // keepWhatWasWritten() instead.
        journal_ = std::move(journal);
        assetWriter_ = writer;
        // The movie begins at the recording's start, with its sound, however
        // late the first picture comes.
        startedSession_ = options_.sessionStartTime.has_value();
        // Without a given start time the session waits for the first picture, and enqueueAudio()
        // drops the sound that comes before it.
        if (startedSession_) writer->startSession(*options_.sessionStartTime);
        sawPicture_ = false;
        recordingStatus_.set(Status::started);
        isRecording_ = true;
        offered_ = 0;
        written_ = 0;
        droppedWaiting_ = 0;
        countsDrops_ = true;
        std::cout << ">>>> Recording fully started for " << fileURLString(destinationFilePathURL_) << std::endl;
    } else {
        Log::error("Asset writer failed to start with error: " + describe(writer->error()) +
                   "\ntemporaryFilePathURL: " + fileURLString(*temporaryFilePathURL_) +
                   "\ndestinationFilePathURL: " + fileURLString(destinationFilePathURL_));
        // A writer that gives no reason still failed.
        setLastError(writer->error() ? writer->error() : std::make_error_code(std::errc::io_error));
        // The writer may have left a file behind when it failed. This keeps what is playable, or
        // clears away the file and its note, before the status tells of the failure.
        keepWhatWasWritten(*temporaryFilePathURL_, std::move(journal), *folders_);
        recordingStatus_.set(Status::failed);
    }
}

// Takes one picture through the checks in order: recording and filled, not before the start,
// session open, folders looked at, writer still writing. A picture counts as offered before the
// writer is looked at, so those lost to a failed writer count as lost too.
void Recorder::enqueueVideo(const SampleBuffer& sample) {
    SORVEN_DCHECK_RUN_ON(recordingQueue_);
    const bool dataReady = sample.imageBuffer() || sample.dataBuffer();
    if (!isRecording_ || !dataReady) return;
    const MediaTime time = sample.presentationTimeStamp();
    // A frame from before the recording's start belongs to no clip.
    if (options_.sessionStartTime && time < *options_.sessionStartTime) return;
    if (!startedSession_) {
        if (assetWriter_) assetWriter_->startSession(time);
        startedSession_ = true;
    }
    // The published start is the time of the first picture, not of the session: with a session
    // from 10 s and a first picture at 10.4 s, it is 10.4 s.
    if (!std::exchange(sawPicture_, true)) currentRecordingStartTime_.set(time);
    ++offered_;
    watchFolders(time);
    if (!assetWriter_ || assetWriter_->status() != MovieWriter::Status::writing) {
        // The first error stays. Later pictures come through here again, as isRecording_ is still
        // true, and must not cover the cause; stop() also needs that flag to close the file.
        if (!lastError()) {
            const auto error = assetWriter_ ? assetWriter_->error() : std::error_code();
            setLastError(error ? error : make_error_code(RecorderError::writerFailed));
        }
        recordingStatus_.set(Status::failed);
        logUnexpectedWriter();
        return;
    }
    // Never waited for: a picture the writer cannot take now is dropped,
    // and counted, so a recording that lost many is not taken for a good one.
    if (assetWriterVideoInput_->isReadyForMoreMediaData() && assetWriterVideoInput_->append(sample)) ++written_;
}

// Writes -99 as the status when there is no writer, and 0 seconds when no picture has come yet.
void Recorder::logUnexpectedWriter() {
    const int status = assetWriter_ ? static_cast<int>(assetWriter_->status()) : -99;
    const auto start = currentRecordingStartTime_.get();
    const double after = start ? (MediaTime::fromInstant(clock_.now()) - *start).seconds() : 0.0;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", after);
    Log::error("Unexpected asset writer (" + (assetWriter_ ? assetWriter_->description() : std::string("nil")) +
               ")\nstatus: " + std::to_string(status) + "\nafter " + seconds +
               " seconds\nerror: " + describe(assetWriter_ ? assetWriter_->error() : std::error_code()));
}

// Runs with the pictures, at most once per second of their time: after a look at 12.0 s, a picture
// at 12.9 s is skipped and one at 13.0 s looks again. That spares the disk a query for each frame.
// Once a folder is found missing, foldersGone_ ends the looking, so destinationLost is called at
// most once per recording.
void Recorder::watchFolders(MediaTime time) {
    if (foldersGone_ || !folders_) return;
    if (foldersLookedAt_ && time - *foldersLookedAt_ < MediaTime::fromSeconds(1, 1000)) return;
    foldersLookedAt_ = time;
    if (folders_->workFolderThere() && folders_->destinationThere()) return;
    foldersGone_ = true;
    // The writer goes on into the file it holds open; the stop keeps it.
    // Where it will go is looked at now, with what is written so far: the
    // user is promised only a place that would take it.
    std::error_code ignored;
    const auto written = temporaryFilePathURL_
                             ? std::filesystem::file_size(folders_->reachable(*temporaryFilePathURL_), ignored)
                             : std::uintmax_t{0};
    // file_size() gives the largest possible number when it fails, and no folder would have room
    // for that; a failed look therefore counts as 0 bytes.
    const auto outlook = keepingOutlook(keepPlaces(), folders_->vanishedDisks(), ignored ? 0 : written);
    std::string refusals;
    for (const auto& refusal : outlook.refused) refusals += "; " + describe(refusal);
    Log::warning("The folders of the recording for " + fileURLString(destinationFilePathURL_) +
                 " are no longer there; " +
                 (outlook.folder ? "the movie will be kept in " + fileURLString(*outlook.folder)
                                 : std::string("no folder on this computer can keep the movie now")) +
                 refusals);
    if (options_.destinationLost) options_.destinationLost(outlook);
}

// Sound that cannot be taken is dropped without a count or an error. A failed writer is reported
// by the picture path.
void Recorder::enqueueAudio(const SampleBuffer& sample) {
    SORVEN_DCHECK_RUN_ON(recordingQueue_);
    const bool dataReady = sample.imageBuffer() || sample.dataBuffer();
    if (!isRecording_ || !startedSession_ || !dataReady || !assetWriter_ ||
        assetWriter_->status() != MovieWriter::Status::writing || !assetWriterAudioInput_ ||
        !assetWriterAudioInput_->isReadyForMoreMediaData())
        return;
    assetWriterAudioInput_->append(sample);
}

void Recorder::offerVideo(const SampleBuffer& sample) { offer(sample, true); }

void Recorder::offerAudio(const SampleBuffer& sample) { offer(sample, false); }

// Puts the sample in the waiting list and returns without waiting for the writer. Pictures and
// sounds share one list, which keeps their order of arrival, but each kind has its own limit, so a
// flood of pictures cannot push out sound.
void Recorder::offer(const SampleBuffer& sample, bool video) {
    // Let go outside the lock: a picture's buffer may go home to its pool.
    std::optional<SampleBuffer> dropped;
    bool post = false;
    {
        MutexLock lock(offeredMutex_);
        auto& waiting = video ? waitingPictures_ : waitingSounds_;
        if (waiting >= (video ? maxWaitingPictures : maxWaitingSounds)) {
            // The search finds a sample as long as the two counters match the list. Whatever adds
            // or removes an entry must change its counter under the same lock.
            const auto oldest = std::find_if(waiting_.begin(), waiting_.end(),
                                             [video](const Offered& offered) { return offered.video == video; });
            dropped = std::move(oldest->sample);
            waiting_.erase(oldest);
            --waiting;
        }
        waiting_.push_back({sample, video});
        ++waiting;
        // One posted task serves all samples that arrive before it runs: of three quick offers the
        // first posts, the other two find the flag set, and appendOffered() takes all three.
        post = !std::exchange(appendPosted_, true);
    }
    if (dropped) {
        if (video) {
            // Counts drops between start() and stop() only, so samples offered outside a recording
            // do not spoil its figures.
            if (countsDrops_) ++droppedWaiting_;
            Log::warning("A recording's pictures wait too long for its writer: the oldest are dropped", true);
        } else {
            Log::warning("A recording's sound waits too long for its writer: the oldest is dropped", true);
        }
    }
    // Held weakly: a recorder the manager let go appends nothing more.
    if (post)
        recordingQueue_.post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->appendOffered();
        });
}

void Recorder::appendOffered() {
    SORVEN_DCHECK_RUN_ON(recordingQueue_);
    // The whole list is swapped out and written without the lock, so callers of offer() do not
    // wait for the writer. The flag is cleared in the same locked step: a sample added afterwards
    // posts a new task and is not stranded.
    std::deque<Offered> taken;
    {
        MutexLock lock(offeredMutex_);
        taken.swap(waiting_);
        waitingPictures_ = 0;
        waitingSounds_ = 0;
        appendPosted_ = false;
    }
    // Each sample is let go as soon as it has been handled, so picture buffers are not held until
    // the end of the batch.
    for (; !taken.empty(); taken.pop_front()) {
        const auto& next = taken.front();
        if (next.video)
            enqueueVideo(next.sample);
        else
            enqueueAudio(next.sample);
    }
}

// Closes the recording to new samples first and then finishes the writer, whatever state it is in.
// With no recording running it returns at once and the completion is not called. The status
// becomes ended later, in finished(), except when there is no writer.
void Recorder::stop(Completion completion) {
    if (!isRecording_) return;
    countsDrops_ = false;
    currentRecordingStartTime_.set(std::nullopt);
    startedSession_ = false;
    sawPicture_ = false;
    isRecording_ = false;
    if (const auto counts = pictureCounts(); counts.degraded())
        Log::warning("The recording for " + fileURLString(destinationFilePathURL_) + " dropped " +
                     std::to_string(counts.dropped()) + " of " + std::to_string(counts.offered) + " pictures");

    if (!assetWriter_) {
        Log::error("    Asset writer had unexpected status when stopping recording: -99\n    Error nil");
        recordingStatus_.set(Status::ended);
        if (completion) completion(make_error_code(RecorderError::writerFailed));
        return;
    }
    if (assetWriter_->status() == MovieWriter::Status::writing) {
        assetWriterVideoInput_->markAsFinished();
        assetWriterAudioInput_->markAsFinished();
    } else {
        Log::error("    Asset writer had unexpected status when stopping recording: " +
                   std::to_string(static_cast<int>(assetWriter_->status())) + "\n    Error " +
                   describe(assetWriter_->error()));
    }
    // A failed writer is finished too: its thread closes the file before
    // the completion runs, so what it wrote is whole when it is looked at.
    std::weak_ptr<Recorder> weak = weak_from_this();
    // Copied, like the folders below, because a later start() replaces the members while this
    // movie's completion may still be under way.
    const auto temporary = *temporaryFilePathURL_;
    auto writer = assetWriter_;
    // The lambda keeps the writer, the note's descriptor and the folders alive until the file is
    // closed, but not the recorder. If the recorder is gone by then, the completion is not called,
    // and the movie and its note stay where they are.
    assetWriter_->finishWriting([weak, writer, temporary, journal = std::move(journal_), folders = folders_,
                                 completion = std::move(completion)]() mutable {
        if (auto self = weak.lock())
            self->finished(writer, temporary, std::move(journal), std::move(folders), std::move(completion));
    });
}

// Decides what becomes of the closed file. In both outcomes the file is dealt with first, then the
// status changes, then the completion runs, so whoever hears of the end finds the movie in its
// final place.
void Recorder::finished(const std::shared_ptr<MovieWriter>& writer, const std::filesystem::path& temporary,
                        std::shared_ptr<FileDescriptor> journal, std::shared_ptr<const RecordingFolders> folders,
                        Completion completion) {
    if (writer->status() != MovieWriter::Status::completed) {
        // The error noted while recording comes first, being nearest the cause, then the writer's
        // own, then a general one. The completion thus never gets an empty error for a movie that
        // was not completed.
        std::error_code error = lastError();
        if (!error) error = writer->error();
        if (!error) error = make_error_code(RecorderError::writerFailed);
        setLastError(error);
        Log::error("The recording for " + fileURLString(destinationFilePathURL_) +
                   " could not be written to the end: " + error.message());
        keepWhatWasWritten(temporary, std::move(journal), *folders);
        recordingStatus_.set(Status::ended);
        if (completion) completion(error);
        return;
    }
    auto delivered = deliver(*folders, temporary);
    // Released only now: a movie that stays in ".processing" keeps its note
    // for the next opening of the project.
    journal.reset();
    recordingStatus_.set(Status::ended);
    if (delivered && *delivered == destinationFilePathURL_) {
        if (completion) completion(destinationFilePathURL_);
        return;
    }
    // A movie kept in another folder is still reported as an error, since it is not at the path
    // the caller asked for; keptAside() gives the path it has.
    const std::error_code error = delivered ? make_error_code(RecorderError::destinationGone) : delivered.error();
    setLastError(error);
    if (completion) completion(error);
    if (!delivered)
        Log::error("Error moving recording to persistent path. " + error.message() + "\ntemporaryFilePathURL: " +
                   fileURLString(temporary) + "\ndestinationFilePathURL: " + fileURLString(destinationFilePathURL_));
}

// Tries the destination first, then the keeping places, and returns the path the movie ended at.
// If the destination is there but the move fails, the error is returned and the movie stays with
// its note, provided its work folder still exists; otherwise it goes on to the keeping places.
Result<std::filesystem::path> Recorder::deliver(const RecordingFolders& folders,
                                                const std::filesystem::path& temporary) {
    const auto movie = folders.reachable(temporary);
    // Called only after the movie has moved. In the other order, a crash in between would leave a
    // movie that no note leads to.
    const auto removeNote = [&] {
        std::error_code ignored;
        std::filesystem::remove(RecordingJournal::pathFor(movie), ignored);
    };
    if (folders.destinationThere()) {
        std::error_code error = folders.makeDestinationFolder();
        if (!error) error = moveMovieWithoutReplacing(movie, destinationFilePathURL_);
        if (!error) {
            removeNote();
            return destinationFilePathURL_;
        }
        // A movie whose own folder went lasts only while it is held: it is
        // kept aside rather than left behind.
        if (folders.workFolderThere()) return error;
    }
    // Nothing is made where the destination was: the movie goes where the
    // user's own data is, or the next place that takes it, and the user is
    // told where.
    const auto vanished = folders.vanishedDisks();
    auto kept = keepRecording(keepPlaces(), vanished, movie, destinationFilePathURL_);
    // The last field is true only if a disk vanished and the work folder is gone as well.
    // keepReportText() then says the movie is left on that disk; with the work folder still there
    // it says simply where the movie stays.
    KeepReport report{kept.keptAs, kept.refused, temporary, !vanished.empty() && !folders.workFolderThere()};
    {
        // Stored before the result is looked at, so a failure leaves its refusals too, and before
        // finished() calls the completion, which may want to read them.
        MutexLock lock(errorMutex_);
        keepReport_ = report;
    }
    for (const auto& refusal : kept.refused)
        Log::warning("The movie of " + fileURLString(destinationFilePathURL_) + " is not kept in " +
                     fileURLString(refusal.folder) + ": " + refusal.why.message());
    if (!kept.keptAs) {
        // Left with its note: once its disk is back, the project's next
        // opening takes it in.
        Log::error("The folder of " + fileURLString(destinationFilePathURL_) +
                   " is no longer there, and no folder on this computer could keep the movie; it stays as " +
                   fileURLString(temporary));
        return make_error_code(RecorderError::keptNowhere);
    }
    removeNote();
    Log::warning("The folder of " + fileURLString(destinationFilePathURL_) + " is no longer there; kept the movie as " +
                 fileURLString(*kept.keptAs));
    return *kept.keptAs;
}

// Saves the playable start of a movie that was not closed properly, and clears the rest away. It
// serves both a writer that failed to start and one that failed later. The journal is only held:
// its descriptor stays open until the movie and note have been dealt with.
void Recorder::keepWhatWasWritten(const std::filesystem::path& written, std::shared_ptr<FileDescriptor> journal,
                                  const RecordingFolders& folders) {
    const auto temporary = folders.reachable(written);
    const auto note = RecordingJournal::pathFor(temporary);
    std::error_code ignored;
    auto kept = keepWholeMovieFragments(temporary);
    if (!kept && kept.error() == std::errc::no_such_file_or_directory) {
        // No movie file was ever made, so the note would lead to nothing.
        std::filesystem::remove(note, ignored);
        return;
    }
    // The length is read only if whole fragments were found. A movie with fragments but a length
    // of zero is treated like one with none.
    const auto length = kept && *kept > 0 ? movieLength(temporary) : Result<MediaTime>(MediaStatus::invalidParameter);
    if (length && *length > MediaTime::zero()) {
        // Passes the path as first written, not the reachable one, because deliver() resolves it
        // itself and names it in its report.
        const auto delivered = deliver(folders, written);
        if (!delivered) {
            // Left with its note for the next opening of the project.
            Log::error("The readable part of a failed recording stays in " + fileURLString(written) + ": " +
                       delivered.error().message());
            return;
        }
        Log::warning("Kept the first " + std::to_string(length->seconds()) + " s of the failed recording as " +
                     fileURLString(*delivered));
        return;
    }
    // Nothing of it can be played: no clip may show it.
    std::filesystem::remove(temporary, ignored);
    std::filesystem::remove(note, ignored);
    if (kept) Log::warning("Removed the failed recording " + fileURLString(temporary) + ": nothing of it was readable");
    (void)journal;
}

}  // namespace sorven
