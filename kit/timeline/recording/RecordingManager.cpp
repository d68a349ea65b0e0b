#include "kit/timeline/recording/RecordingManager.h"
#include "kit/platform/Mutex.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "kit/core/Log.h"
#include "kit/core/helpers/FileHelpers.h"
#include "kit/core/helpers/NameCounter.h"
#include "kit/platform/Check.h"
#include "kit/platform/FreedMemory.h"
#include "kit/platform/reactive/Reactive.h"
#include "kit/scenes/OverlayCamera.h"
#include "kit/scenes/OverlayScreen.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/timeline/Timeline.h"

namespace sorven {

// One recording, from its start to the end of its last recorder.
struct RecordingManager::Session {
    std::shared_ptr<CancelFlag> cancelled = std::make_shared<CancelFlag>();
    bool begun = false;  // the recorders were made (main loop)
    // This recording's recorders and whether each started writing.
    std::vector<std::pair<std::string, std::shared_ptr<Recorder>>> recorders;
    std::vector<bool> started;
    std::size_t finished = 0;  // under the manager's mutex
    bool stopping = false;
    // Once failed, a recorder that starts late does not make it started again.
    std::atomic<bool> failed = false;
    // The user hears once that the movies' folders went.
    std::atomic<bool> toldDestinationLost = false;

    // Its recorders go with it, and with them the writers' encoders and
    // buffers: only then is there something to give back.
    ~Session() {
        if (!recorders.empty()) returnFreedMemorySoon();
    }

    // The first reason a recorder gives; the list is fixed once the
    // recorders are made.
    std::error_code firstError() const {
        for (const auto& entry : recorders)
            if (auto error = entry.second->lastError()) return error;
        return {};
    }
};

namespace {

bool isSafeFileByte(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '.' || byte == '_' || byte == '-';
}

}  // namespace

RecordingManager::RecordingManager(Executor& main, const Clock& clock, Dependencies dependencies)
    : main_(main), clock_(clock), dependencies_(std::move(dependencies)) {
    SORVEN_CHECK(dependencies_.recorderOptions.temporaryFile || dependencies_.library);
}

RecordingManager::~RecordingManager() {
    safety_.cancel();
    cancellableRecorders_.cancelAll();
    cancellables_.cancelAll();
}

void RecordingManager::answerFor(ProjectContext& context,
                                 std::shared_ptr<const PartGate<const RecordingManager>> gate) const {
    // Without a gate, this manager answers for as long as the context lives.
    if (!gate) gate = std::make_shared<const PartGate<const RecordingManager>>(this);
    context.recordingStartTime = [gate] {
        return gate->ask([](const RecordingManager& manager) { return manager.startTime(); },
                         [] { return std::optional<MediaTime>(); });
    };
    context.recordingStatus = [gate] {
        return gate->ask([](const RecordingManager& manager) { return manager.recordingStatus(); },
                         [] { return std::optional<RecordingStatus>(); });
    };
    context.recorderDestination = [gate](const std::string& id) {
        return gate->ask(
            [&id](const RecordingManager& manager) -> std::optional<std::filesystem::path> {
                if (auto found = manager.recorder(id)) return found->destinationFilePathURL();
                return std::nullopt;
            },
            [] { return std::optional<std::filesystem::path>(); });
    };
    // The media library's folder, where this manager's recorders write
    // unless told otherwise: a project opened from elsewhere finds its
    // interrupted recordings there.
    if (!dependencies_.recorderOptions.temporaryFile)
        context.processingFolder = [library = dependencies_.library] {
            return std::optional(library->processingURL());
        };
}

void RecordingManager::setFeeds(RecordingFeeds feeds) {
    MutexLock lock(mutex_);
    feeds_ = std::move(feeds);
}

std::optional<MediaTime> RecordingManager::startTime() const {
    MutexLock lock(mutex_);
    return startTime_;
}

Recorder::PictureCounts RecordingManager::lastPictureCounts() const {
    MutexLock lock(mutex_);
    return lastPictureCounts_;
}

std::vector<std::filesystem::path> RecordingManager::lastKeptAside() const {
    MutexLock lock(mutex_);
    std::vector<std::filesystem::path> kept;
    for (const auto& report : lastKeepReports_)
        if (report.keptAs) kept.push_back(*report.keptAs);
    return kept;
}

std::vector<Recorder::KeepReport> RecordingManager::lastKeepReports() const {
    MutexLock lock(mutex_);
    return lastKeepReports_;
}

std::optional<KeepingOutlook> RecordingManager::lastKeepOutlook() const {
    MutexLock lock(mutex_);
    return lastKeepOutlook_;
}

std::error_code RecordingManager::lastFailure() const {
    MutexLock lock(mutex_);
    return lastFailure_;
}

std::shared_ptr<Recorder> RecordingManager::recorder(const std::string& sourceID) const {
    MutexLock lock(mutex_);
    auto found = recorders_.find(sourceID);
    return found == recorders_.end() ? nullptr : found->second;
}

std::size_t RecordingManager::recorderCount() const {
    MutexLock lock(mutex_);
    return recorders_.size();
}

std::vector<std::pair<std::string, std::shared_ptr<Recorder>>> RecordingManager::registered() const {
    MutexLock lock(mutex_);
    return {recorders_.begin(), recorders_.end()};
}

std::vector<std::string> RecordingManager::sourceIDs(const Timeline& timeline,
                                                     const std::function<bool(const OverlayScreen&)>& screenIsThere) {
    std::vector<std::string> cameras, screens;
    auto addOnce = [](std::vector<std::string>& ids, std::string id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    };
    for (const auto& scene : timeline.scenes()) {
        const auto layer = scene->baseLayer();
        if (!layer) continue;
        if (const auto* camera = layer->cameraLayer()) {
            const auto chosen = (*camera)->camera();
            if (chosen && chosen->kind() != Camera::Kind::noCamera) addOnce(cameras, chosen->id());
        } else if (const auto* screen = layer->screenLayer()) {
            if (screenIsThere && !screenIsThere(**screen)) continue;
            addOnce(screens, (*screen)->source().id());
        }
    }
    cameras.insert(cameras.end(), screens.begin(), screens.end());
    return cameras;
}

std::string RecordingManager::recordingFileName(const std::string& sourceID) {
    std::string name = "c";
    for (unsigned char byte : sourceID) {
        if (isSafeFileByte(byte)) {
            name += static_cast<char>(byte);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            name += escaped;
        }
    }
    return name + ".mp4";
}

void RecordingManager::startRecording(const std::shared_ptr<Timeline>& timeline) {
    if (!timeline) return;
    if (!timeline->filePathURL()) {
        Log::error("Cannot record a project that has no folder");
        return;
    }
    auto session = std::make_shared<Session>();
    {
        MutexLock lock(mutex_);
        if (session_) {
            // Starting over would replace the recorders of the movies being
            // written and lose them.
            Log::warning("A recording is already running; the new start is ignored");
            return;
        }
        session_ = session;
        lastFailure_.clear();
        lastPictureCounts_ = {};
        lastKeepReports_.clear();
        lastKeepOutlook_.reset();
    }
    auto clips = timeline->clips();
    std::erase_if(clips, [](const ClipPtr& clip) { return clip->isAmbient(); });
    timeline->setClips(std::move(clips));
    {
        MutexLock lock(mutex_);
        startTime_ = MediaTime::fromInstant(clock_.now());
    }
    main_.post(safety_.wrap([this, session, timeline] {
        if (session->cancelled->isCancelled()) return;
        startRecorders(session, timeline);
    }));
}

void RecordingManager::startRecorders(const std::shared_ptr<Session>& session,
                                      const std::shared_ptr<Timeline>& timeline) {
    session->begun = true;
    const auto ids = sourceIDs(*timeline);
    if (ids.empty()) {
        recordingStatus_.set(Status::started);
        return;
    }
    Recorder::Options options = dependencies_.recorderOptions;
    if (!options.temporaryFile)
        options.temporaryFile = [library = dependencies_.library] {
            return library->temporaryFilePathURL(SorvenFileType::video);
        };
    options.sessionStartTime = startTime();
    const auto media = timeline->mediaPathURL();
    RecordingFeeds feeds;
    {
        MutexLock lock(mutex_);
        // Whatever is left from an earlier recording is no part of this one.
        recorders_.clear();
        for (const auto& id : ids) {
            auto destination = media / recordingFileName(id);
            if (fileExists(destination)) destination = sameOrIncremented(destination, IncrementerMode::prefix);
            Recorder::Options own = options;
            own.sourceID = id;
            own.destinationLost =
                safety_.bind([this, weak = std::weak_ptr<Session>(session)](const KeepingOutlook& outlook) {
                    const auto lost = weak.lock();
                    if (!lost || lost->toldDestinationLost.exchange(true)) return;
                    {
                        MutexLock lock(mutex_);
                        lastKeepOutlook_ = outlook;
                    }
                    destinationLost_.send(outlook.folder.value_or(std::filesystem::path()));
                });
            auto made = Recorder::make(std::move(destination), clock_, std::move(own));
            recorders_[id] = made;
            session->recorders.emplace_back(id, made);
        }
        feeds = feeds_;
    }

    cancellables_.cancelAll();
    std::vector<AnyPublisher<std::optional<Status>>> statuses;
    for (const auto& [id, recorder] : session->recorders) statuses.push_back(recorder->recordingStatusPublisher());
    // The first recorder that starts makes the recording started; any that
    // fails makes it failed. The end is counted from the stops.
    cancellables_.insert(merge(std::move(statuses))
                             .removeDuplicates([](const auto& a, const auto& b) { return a == b; })
                             .filter([](const std::optional<Status>& s) { return s && *s != Status::ended; })
                             .sink(safety_.bind([this, session](const std::optional<Status>& s) {
                                 if (*s == Status::failed)
                                     recorderFailed(session, session->firstError());
                                 else if (!session->failed)
                                     recordingStatus_.set(s);
                             })));
    auto video = safety_.bind([this](const RecordingFeeds::SourceFrame& frame) { deliverVideo(frame); });
    cancellableRecorders_.insert(feeds.rawVideoOutputs.sink(video));
    cancellables_.insert(feeds.networkVideoOutputs.sink(video));
    cancellables_.insert(feeds.microphone.sink(
        safety_.bind([this](const std::optional<SampleBuffer>& sample) { deliverAudio(sample); })));

    for (const auto& entry : session->recorders) {
        const auto& recorder = entry.second;
        recorder->startRecording();
        session->started.push_back(recorder->recordingQueue().sync([&] { return recorder->isRecording(); }));
    }
    // A writer that could not even be made announces nothing itself.
    for (std::size_t i = 0; i < session->recorders.size(); ++i)
        if (!session->started[i] && !session->failed) {
            const auto error = session->recorders[i].second->lastError();
            recorderFailed(session, error ? error : std::make_error_code(std::errc::io_error));
        }
}

void RecordingManager::recorderFailed(const std::shared_ptr<Session>& session, std::error_code error) {
    if (session->failed.exchange(true)) return;
    {
        MutexLock lock(mutex_);
        if (session_ == session) lastFailure_ = error ? error : std::make_error_code(std::errc::io_error);
    }
    recordingStatus_.set(Status::failed);
    // A failed recording records nothing more, so it ends by itself rather
    // than waiting for a stop nobody may give: its recorders are stopped on
    // the main loop (never on the recorder queue that may be reporting this),
    // after the start that may still be running there.
    std::weak_ptr<Session> weak = session;
    main_.post(safety_.wrap([this, weak] {
        const auto failed = weak.lock();
        if (!failed) return;
        {
            MutexLock lock(mutex_);
            if (session_ != failed) return;
        }
        stopRecording();
    }));
}

void RecordingManager::deliverVideo(const RecordingFeeds::SourceFrame& frame) {
    if (!frame || recordingStatus() != Status::started) return;
    // Offered, never waited for: the frame comes from a capture or decoder
    // thread that must not stall behind the writer, and a recorder that
    // falls behind keeps only a few, so the source's pool keeps its buffers.
    // A later stop is queued behind it on the same queue.
    if (auto target = recorder(frame->first)) target->offerVideo(frame->second);
}

void RecordingManager::deliverAudio(const std::optional<SampleBuffer>& sample) {
    if (!sample || recordingStatus() != Status::started) return;
    for (const auto& entry : registered()) entry.second->offerAudio(*sample);
}

void RecordingManager::stopRecording() {
    cancellableRecorders_.cancelAll();
    std::shared_ptr<Session> session;
    {
        MutexLock lock(mutex_);
        session = session_;
        if (!session || session->stopping) return;
        session->stopping = true;
    }
    if (!session->begun) {
        // Stopped before the recorders were made: there is nothing to end.
        session->cancelled->cancel();
    }
    if (session->recorders.empty()) {
        {
            MutexLock lock(mutex_);
            session_.reset();
        }
        recordingStatus_.set(Status::ended);
        return;
    }
    for (std::size_t i = 0; i < session->recorders.size(); ++i) {
        const auto& [id, recorder] = session->recorders[i];
        if (!session->started[i]) {
            // Its start failed: it writes nothing and its stop would
            // report nothing, so it counts as finished now.
            recorderFinished(session, id, recorder);
            continue;
        }
        recorder->stopRecording(safety_.bind([this, session, id = id, recorder = std::weak_ptr<Recorder>(recorder)](
                                                 const Result<std::filesystem::path>& result) {
            // A movie that could not be written to the end or moved is a
            // failed recording, announced before its end, with where a movie
            // whose destination went is kept.
            const auto finished = recorder.lock();
            if (auto report = finished ? finished->keepReport() : std::nullopt) {
                MutexLock lock(mutex_);
                lastKeepReports_.push_back(std::move(*report));
            }
            if (!result) recorderFailed(session, result.error());
            recorderFinished(session, id, finished);
        }));
    }
}

void RecordingManager::recorderFinished(const std::shared_ptr<Session>& session, const std::string& id,
                                        const std::shared_ptr<Recorder>& recorder) {
    {
        MutexLock lock(mutex_);
        // Only this recorder's own entry goes.
        auto found = recorders_.find(id);
        if (found != recorders_.end() && found->second == recorder) recorders_.erase(found);
        if (++session->finished < session->recorders.size()) return;
    }
    // Final now: every recorder has stopped. Kept before the end is
    // announced, so whoever hears it can tell what the recording lost.
    Recorder::PictureCounts counts;
    for (const auto& entry : session->recorders) {
        const auto own = entry.second->pictureCounts();
        counts.offered += own.offered;
        counts.written += own.written;
    }
    {
        MutexLock lock(mutex_);
        lastPictureCounts_ = counts;
    }
    // The status subscription holds the session, and the session its
    // recorders with their writers' encoders: kept until the next start, every
    // recording would leave them behind. Dropped before the session is let go,
    // so that a next start's subscriptions cannot be among them.
    cancellables_.cancelAll();
    {
        MutexLock lock(mutex_);
        if (session_ == session) session_.reset();
    }
    recordingStatus_.set(Status::ended);
}

}  // namespace sorven
