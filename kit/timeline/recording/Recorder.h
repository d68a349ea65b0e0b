// Writes one video source of the project (a phone, a local camera, a screen
// or a window) with the microphone's sound into one movie: first into a
// temporary file in the media library's ".processing" folder, then, once
// stopped, moved to its destination in the project's "Media" folder. The
// destination is fixed at construction, so a clip can name the file before
// anything is written. The recording manager makes one per source.
//
// The movie: QuickTime container (though named ".mp4"), HEVC 1920x1080 with
// the picture fitted inside at the selected bit rate, AAC stereo 44.1 kHz,
// both inputs real-time: what the writer cannot take at once is dropped.
// Given the recording's start (`sessionStartTime`), the movie begins there,
// its sound from then on whenever the first picture comes; the writer's
// encoders open behind the start, not before it.
// It is written in fragments of at most `fragmentDuration`, beside a note
// naming its destination (RecordingJournal.h), so a crash or a power loss
// loses at most the last fragment: the project's next opening recovers the
// rest. A writer that fails (at its start, a write, the index, the move)
// makes the stop report that failure; what it wrote whole is still moved to
// the destination, and a movie with nothing readable is removed.
// A destination whose folder went away during the recording (its disk
// unmounted, the project deleted) is never made again where it was: the
// movie is reached through the folders held since the start
// (RecordingFolders.h) and kept in the first of `keepPlaces` that takes it
// whole (KeepingPlaces.h), and the stop reports
// RecorderError::destinationGone with `keptAside` naming the file, or
// RecorderError::keptNowhere when no place took it; `keepReport` says which
// places refused it and why. The folders are looked at once per second of
// pictures, and `destinationLost` says so as soon as they are found gone,
// with the place that would take the movie then.
//
// Threads: the recorder's state lives on its serial `recordingQueue`
// ("co.sorven.Recorder.<UUID>"). `startRecording` and `stopRecording` run
// there synchronously, being start-up and shutdown (never call them from
// it); `enqueueVideo` and
// `enqueueAudio` must be called on it. `offerVideo` and `offerAudio` may be
// called from any thread and never wait: what they hand over waits for the
// queue in the order it came, at most `maxWaitingPictures` pictures (a
// queue that falls behind drops the oldest waiting picture, counted as
// dropped) and `maxWaitingSounds` sound buffers, a bound far above what
// any picture's delay can hold back, so sound is not lost to late
// pictures. Status changes are announced on the
// thread that makes them: the queue, or the writer's thread for the `ended`
// after a finish, which is also where the stop's completion runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "kit/media/MediaTime.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/Clock.h"
#include "kit/platform/DispatchQueue.h"
#include "kit/platform/FileDescriptor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/Result.h"
#include "kit/platform/reactive/Published.h"
#include "kit/settings/Bitrate.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/recording/RecordingFolders.h"

namespace sorven {

class MovieWriter;
class MovieWriterInput;

// Why a stop brought no movie to its destination besides a failed move.
enum class RecorderError {
    // The writer stopped writing during the recording or could not finish
    // the movie, and gave no reason of its own.
    writerFailed = 1,
    // The destination's folder or the one the movie was written in is no
    // longer there; the movie was kept elsewhere (Recorder::keptAside).
    destinationGone = 2,
    // The same, and no place to keep the movie took it
    // (Recorder::keepReport says why each refused).
    keptNowhere = 3,
};
const std::error_category& recorderErrorCategory();
inline std::error_code make_error_code(RecorderError error) {
    return {static_cast<int>(error), recorderErrorCategory()};
}

}  // namespace sorven

template <>
struct std::is_error_code_enum<sorven::RecorderError> : std::true_type {};

namespace sorven {

class Recorder : public std::enable_shared_from_this<Recorder> {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    using Status = RecordingStatus;
    // The destination when the movie was written and moved, else why not.
    using Completion = std::function<void(Result<std::filesystem::path>)>;

    // The pictures of the last recording: offered from its start on, and
    // written; the rest were dropped (the writer could not take them in
    // time, or had failed).
    struct PictureCounts {
        std::int64_t offered = 0;
        std::int64_t written = 0;
        std::int64_t dropped() const { return offered - written; }
        // More than a small share dropped (PictureLoss.h).
        bool degraded() const;
    };

    struct Options {
        // A free temporary file of the video kind (the recording manager
        // gives its library's next name in ".processing"). Needed.
        std::function<std::filesystem::path()> temporaryFile;
        // Bits per second; nothing: the selected bit rate's megabits times
        // 1,048,576 (medium when the setting cannot be read).
        std::function<std::int64_t()> averageBitRate;
        // The source time that becomes the movie's time zero (the
        // recording's start, so a file position is a clip offset); frames
        // before it are dropped. Nothing: the first frame's time.
        std::optional<MediaTime> sessionStartTime;
        // The recorded source's capture id, kept in the note beside the movie.
        std::string sourceID;
        // Called once per recording, on the recording queue, when the
        // movie's folders are found gone while it records: where the movie
        // would be kept now, and the places before it that would refuse it.
        std::function<void(const KeepingOutlook&)> destinationLost;
        // Where a movie whose destination went away is kept, tried in
        // order; empty: `keepFolder` alone when it is set, else
        // keptRecordingsPlaces().
        std::vector<KeepingPlace> keepPlaces;
        std::filesystem::path keepFolder;
    };

    // Where the movie of a recording whose destination went is now.
    struct KeepReport {
        // Where it was kept; nothing when no place took it.
        std::optional<std::filesystem::path> keptAs;
        // The places that refused it first, and why.
        std::vector<KeepRefusal> refused;
        // Where it was written, and stays when no place took it.
        std::filesystem::path written;
        // That file lies on a disk that is no longer mounted.
        bool writtenOnVanishedDisk = false;
    };

    // At most this much of a recording is lost to a crash.
    static constexpr std::chrono::microseconds fragmentDuration{1'000'000};

    // `clock`: for the "after N seconds" of the failure log (the recording
    // manager's); it outlives the recorder.
    static std::shared_ptr<Recorder> make(std::filesystem::path destination, const Clock& clock, Options options);
    Recorder(Passkey, std::filesystem::path destination, const Clock& clock, Options options);
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // A recording bit rate in bits per second: megabits times 1024 x 1024;
    // medium for a setting that cannot be read.
    static std::int64_t averageBitRate(std::optional<Bitrate> bitrate);
    static std::int64_t selectedAverageBitRate();

    void startRecording();
    // `completion` runs at most once, later, on the writer's thread: with
    // the destination, or the writer's error (or RecorderError::writerFailed)
    // or the move's: a failure even when part of the movie was kept.
    // A recorder that is not recording calls nothing and keeps its status.
    void stopRecording(Completion completion);
    void enqueueVideo(const SampleBuffer& sample);
    void enqueueAudio(const SampleBuffer& sample);
    // `enqueueVideo` and `enqueueAudio` on the recording queue, later, in the
    // order offered; any thread, never waits.
    void offerVideo(const SampleBuffer& sample);
    void offerAudio(const SampleBuffer& sample);

    // Each holds a buffer of its source's pool, so only a few wait.
    static constexpr std::size_t maxWaitingPictures = 3;
    // About ten seconds of a microphone's usual buffers; sound buffers come
    // from no pool.
    static constexpr std::size_t maxWaitingSounds = 1000;

    DispatchQueue& recordingQueue() SORVEN_RETURN_CAPABILITY(recordingQueue_) { return recordingQueue_; }

    std::optional<Status> recordingStatus() const { return recordingStatus_.get(); }
    AnyPublisher<std::optional<Status>> recordingStatusPublisher() const { return recordingStatus_.publisher(); }
    std::optional<MediaTime> currentRecordingStartTime() const { return currentRecordingStartTime_.get(); }
    AnyPublisher<std::optional<MediaTime>> currentRecordingStartTimePublisher() const {
        return currentRecordingStartTime_.publisher();
    }
    // On the recording queue.
    std::optional<std::filesystem::path> temporaryFilePathURL() const;
    const std::filesystem::path& destinationFilePathURL() const { return destinationFilePathURL_; }
    // On the recording queue.
    bool isRecording() const;
    // Any thread; final once the stop's completion has run. Reset at every start.
    PictureCounts pictureCounts() const {
        const auto dropped = droppedWaiting_.load();
        return {offered_.load() + dropped, written_.load()};
    }
    // Why the last start did not begin writing, or why the writer stopped
    // during the recording; cleared at every start. Any thread; set before
    // the `failed` it explains is announced.
    std::error_code lastError() const;
    // Where the last recording's movie was kept when its destination had
    // gone; set before the stop's completion runs, cleared at every start.
    std::optional<std::filesystem::path> keptAside() const;
    // The same, with the places that refused it; nothing when the movie
    // went to its destination.
    std::optional<KeepReport> keepReport() const;
    // The places tried for a movie whose destination went, in order.
    std::vector<KeepingPlace> keepPlaces() const;
    // The report in the user's words: each place that refused the movie and
    // why, then where the movie is.
    static std::string keepReportText(const KeepReport& report);

private:
    void start() SORVEN_RUN_ON(recordingQueue_);
    void stop(Completion completion) SORVEN_RUN_ON(recordingQueue_);
    void logUnexpectedWriter() SORVEN_RUN_ON(recordingQueue_);
    // Looks at the movie's folders once per second of pictures.
    void watchFolders(MediaTime time) SORVEN_RUN_ON(recordingQueue_);
    void finished(const std::shared_ptr<MovieWriter>& writer, const std::filesystem::path& temporary,
                  std::shared_ptr<FileDescriptor> journal, std::shared_ptr<const RecordingFolders> folders,
                  Completion completion);
    // Moves the finished movie to its destination, or keeps it aside when
    // the destination went: where it is now, or why it stayed.
    Result<std::filesystem::path> deliver(const RecordingFolders& folders, const std::filesystem::path& temporary);
    // Moves the whole fragments of a failed movie to the destination, else
    // removes it; the note goes either way, unless the movie stays.
    void keepWhatWasWritten(const std::filesystem::path& temporary, std::shared_ptr<FileDescriptor> journal,
                            const RecordingFolders& folders);
    void setLastError(std::error_code error);
    void offer(const SampleBuffer& sample, bool video);
    // On the recording queue: appends what was offered, in order.
    void appendOffered();

    const std::filesystem::path destinationFilePathURL_;
    const Clock& clock_;
    const Options options_;
    Published<std::optional<Status>> recordingStatus_{std::nullopt};
    Published<std::optional<MediaTime>> currentRecordingStartTime_{std::nullopt};

    // On the recording queue.
    std::optional<std::filesystem::path> temporaryFilePathURL_ SORVEN_GUARDED_BY(recordingQueue_);
    std::shared_ptr<MovieWriter> assetWriter_ SORVEN_GUARDED_BY(recordingQueue_);
    std::shared_ptr<MovieWriterInput> assetWriterVideoInput_ SORVEN_GUARDED_BY(recordingQueue_);
    std::shared_ptr<MovieWriterInput> assetWriterAudioInput_ SORVEN_GUARDED_BY(recordingQueue_);
    // The locked note beside the movie being written.
    std::shared_ptr<FileDescriptor> journal_ SORVEN_GUARDED_BY(recordingQueue_);
    std::shared_ptr<const RecordingFolders> folders_ SORVEN_GUARDED_BY(recordingQueue_);
    std::optional<MediaTime> foldersLookedAt_ SORVEN_GUARDED_BY(recordingQueue_);
    bool foldersGone_ SORVEN_GUARDED_BY(recordingQueue_) = false;
    bool isRecording_ SORVEN_GUARDED_BY(recordingQueue_) = false;
    // The writer's timeline runs (from the recording's start, or else from
    // the first picture).
    bool startedSession_ SORVEN_GUARDED_BY(recordingQueue_) = false;
    bool sawPicture_ SORVEN_GUARDED_BY(recordingQueue_) = false;
    // Changed on the recording queue, read anywhere.
    std::atomic<std::int64_t> offered_{0};
    std::atomic<std::int64_t> written_{0};
    // Pictures dropped while waiting for the queue, while recording.
    std::atomic<std::int64_t> droppedWaiting_{0};
    std::atomic<bool> countsDrops_{false};

    // What was offered and waits for the queue.
    struct Offered {
        SampleBuffer sample;
        bool video;
    };
    Mutex offeredMutex_;
    std::deque<Offered> waiting_ SORVEN_GUARDED_BY(offeredMutex_);
    std::size_t waitingPictures_ SORVEN_GUARDED_BY(offeredMutex_) = 0;
    std::size_t waitingSounds_ SORVEN_GUARDED_BY(offeredMutex_) = 0;
    bool appendPosted_ SORVEN_GUARDED_BY(offeredMutex_) = false;
    mutable Mutex errorMutex_;
    std::error_code lastError_ SORVEN_GUARDED_BY(errorMutex_);
    std::optional<KeepReport> keepReport_ SORVEN_GUARDED_BY(errorMutex_);

    DispatchQueue recordingQueue_;
};

}  // namespace sorven
