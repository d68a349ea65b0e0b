// Switches the recording of one project on and off. At a start it makes one
// Recorder for every distinct source the project's scenes use as their base
// layer (cameras first, then screens), feeds each the frames of its source
// and all of them the microphone's sound, and merges their statuses into
// the recording's status; at a stop it stops them all, and each movie ends
// up as "c" + source id + ".mp4" in the project's "Media" folder (a name
// settled at the start: 001_c…, 002_c… when taken). The program picture is
// never recorded.
//
// The frames and the sound come from the routers, which hand their streams
// over with `setFeeds` when they start; tests and tools feed them directly.
//
// Threads: `startRecording` and `stopRecording` are called on the main loop,
// where the start's second half also runs; they wait for the recorders'
// queues, as start-up and shutdown do. Frames and sound are offered to a
// recorder in the order they come (Recorder::offerVideo: only a few
// pictures wait), so a stop queued after them still sees them, and the
// delivering thread never waits. The status
// changes on the thread that causes it (the main loop, a recorder's queue
// for a failure, a writer's thread at the end). Every other member may be
// called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kit/media/MediaTime.h"
#include "kit/media/SampleBuffer.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/PartGate.h"
#include "kit/platform/TaskSafety.h"
#include "kit/platform/reactive/PassthroughSubject.h"
#include "kit/platform/reactive/Published.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/recording/Recorder.h"

namespace sorven {

class MediaLibrary;
class OverlayScreen;

class Timeline;

// What the recorders are fed from: each frame with the id of its source,
// and the microphone's sound (already silenced when muted).
struct RecordingFeeds {
    using SourceFrame = std::optional<std::pair<std::string, SampleBuffer>>;
    // Local cameras and screens, by capture device id or screen source id.
    AnyPublisher<SourceFrame> rawVideoOutputs = AnyPublisher<SourceFrame>::never();
    // Phones, by device id.
    AnyPublisher<SourceFrame> networkVideoOutputs = AnyPublisher<SourceFrame>::never();
    AnyPublisher<std::optional<SampleBuffer>> microphone = AnyPublisher<std::optional<SampleBuffer>>::never();
};

class RecordingManager {
public:
    using Status = Recorder::Status;

    struct Dependencies {
        // Temporary files and bit rate of every recorder (the session start
        // is the recording's).
        Recorder::Options recorderOptions;
        // The media library: the recorders write their temporary files into
        // its ".processing" folder unless `recorderOptions` names them, and
        // projects then look through that folder when they open. Needed
        // unless `recorderOptions.temporaryFile` is given.
        std::shared_ptr<MediaLibrary> library;
    };

    // `main`: where the start's second half runs and a failed recording's
    // recorders are stopped (the main loop); `clock`: what `startTime` and
    // the recorders' failure logs read (the host clock in the engine). Both
    // outlive the manager and its recorders.
    RecordingManager(Executor& main, const Clock& clock, Dependencies dependencies);
    ~RecordingManager();
    RecordingManager(const RecordingManager&) = delete;
    RecordingManager& operator=(const RecordingManager&) = delete;

    // Read at every start.
    void setFeeds(RecordingFeeds feeds);

    // Removes the project's ambient clips, takes the start time and, on the
    // main loop right after, makes and starts the recorders. Ignored (and
    // logged) while a recording runs or is still finishing.
    void startRecording(const std::shared_ptr<Timeline>& timeline);
    // Tells every recorder to stop; the status becomes `ended` once all of
    // them have finished (at once without recorders).
    void stopRecording();
    // A recorder that cannot start writing, or whose writer stops during
    // the recording, fails the whole recording: the status becomes
    // `failed`, then the recording stops by itself on the main loop (what
    // was written is kept) and ends as after `stopRecording`. A movie that
    // cannot be finished or moved at the stop fails it too: `failed` comes
    // before `ended`.

    std::optional<Status> recordingStatus() const { return recordingStatus_.get(); }
    AnyPublisher<std::optional<Status>> recordingStatusPublisher() const { return recordingStatus_.publisher(); }
    bool isRecording() const { return recordingStatus() == Status::started; }
    // The time of the last start on the manager's clock; kept after the stop.
    std::optional<MediaTime> startTime() const;
    // Why the last recording failed, in the error's own words through
    // `message()`; empty when it did not. Set before `failed` is announced,
    // cleared by the next start.
    std::error_code lastFailure() const;
    // The pictures of the last recording that ended, all sources together:
    // offered to its recorders and written (the rest were dropped because
    // the writers fell behind). Set before `ended` is announced; none from
    // a start on until then.
    Recorder::PictureCounts lastPictureCounts() const;
    std::shared_ptr<Recorder> recorder(const std::string& sourceID) const;
    // How many recorders are registered.
    std::size_t recorderCount() const;

    // Where the movies of the last recording were kept because their
    // destination had gone (Recorder::keptAside); each is added before the
    // `failed` it explains, all are cleared by the next start.
    std::vector<std::filesystem::path> lastKeptAside() const;
    // The same with the places that refused each movie, and those no place
    // took (Recorder::KeepReport), in the order the recorders finished.
    std::vector<Recorder::KeepReport> lastKeepReports() const;
    // The folder the movies will be kept in, once per recording, as soon as
    // a recorder finds its folders gone (on that recorder's queue); an empty
    // path when no place would take them then. `lastKeepOutlook` holds the
    // places that would refuse them, set before this is sent.
    AnyPublisher<std::filesystem::path> destinationLostPublisher() const {
        return destinationLost_.eraseToAnyPublisher();
    }
    std::optional<KeepingOutlook> lastKeepOutlook() const;

    // The source ids of the scenes' base layers, cameras first, each once;
    // with `screenIsThere`, a screen it says is not there (a display that
    // does not exist) is left out.
    static std::vector<std::string> sourceIDs(const Timeline& timeline,
                                              const std::function<bool(const OverlayScreen&)>& screenIsThere = {});
    // "c" + the id with every byte outside [A-Za-z0-9._-] written %XX, so
    // an id from the network or a device path is one plain file name.
    static std::string recordingFileName(const std::string& sourceID);

    // Points the project model's recording questions at this manager:
    // through `gate` while it is open (no recording once its owner closed
    // it), else straight at this one, which must then outlive every project
    // of the context.
    void answerFor(ProjectContext& context,
                   std::shared_ptr<const PartGate<const RecordingManager>> gate = nullptr) const;

private:
    struct Session;

    void startRecorders(const std::shared_ptr<Session>& session, const std::shared_ptr<Timeline>& timeline);
    void deliverVideo(const RecordingFeeds::SourceFrame& frame);
    void deliverAudio(const std::optional<SampleBuffer>& sample);
    void recorderFailed(const std::shared_ptr<Session>& session, std::error_code error);
    void recorderFinished(const std::shared_ptr<Session>& session, const std::string& id,
                          const std::shared_ptr<Recorder>& recorder);
    std::vector<std::pair<std::string, std::shared_ptr<Recorder>>> registered() const;

    Executor& main_;
    const Clock& clock_;
    const Dependencies dependencies_;
    Published<std::optional<Status>> recordingStatus_{std::nullopt};
    PassthroughSubject<std::filesystem::path> destinationLost_;

    mutable Mutex mutex_;
    std::optional<MediaTime> startTime_ SORVEN_GUARDED_BY(mutex_);
    std::error_code lastFailure_ SORVEN_GUARDED_BY(mutex_);
    Recorder::PictureCounts lastPictureCounts_ SORVEN_GUARDED_BY(mutex_);
    std::vector<Recorder::KeepReport> lastKeepReports_ SORVEN_GUARDED_BY(mutex_);
    std::optional<KeepingOutlook> lastKeepOutlook_ SORVEN_GUARDED_BY(mutex_);
    std::map<std::string, std::shared_ptr<Recorder>> recorders_ SORVEN_GUARDED_BY(mutex_);
    RecordingFeeds feeds_ SORVEN_GUARDED_BY(mutex_);
    // The recording that runs or is finishing; a start waits for its end.
    std::shared_ptr<Session> session_;

    CancellableSet cancellables_;
    CancellableSet cancellableRecorders_;
    ScopedTaskSafety safety_;
};

}  // namespace sorven
