/*
 * Holds the project that is open and keeps the player, the filmstrip, the remembered folder and
 * the file on disk in step with it. Recording status changes add, close and clean up clips, then
 * rebuild the clip players and save. A save copies what it needs from the model on the main loop,
 * writes on a queue, and returns to the main loop to apply renamed images and report the outcome.
 * The project is put in place before the subscriptions are made, because their handlers use it.
 */
#include "kit/timeline/TimelineManager.h"

#include <utility>

#include "kit/core/Log.h"
#include "kit/core/helpers/DidSet.h"
#include "kit/platform/Check.h"
#include "kit/platform/MainLoop.h"
#include "kit/scenes/OverlayImage.h"
#include "kit/settings/PersistentSettings.h"
#include "kit/timeline/ProjectSave.h"

namespace sorven {

namespace {

// The given context with the manager's answers while `self` holds it.
std::shared_ptr<const ProjectContext> withManager(const std::shared_ptr<const ProjectContext>& given,
                                                  const std::shared_ptr<PartGate<TimelineManager>>& self) {
    SORVEN_CHECK(given != nullptr);
    // A copy, so the caller's context keeps its own hooks and only projects opened by this manager
    // ask the manager.
    auto own = std::make_shared<ProjectContext>(*given);
    own->timelineState = [self, fallback = given->timelineState] {
        return self->ask([](const TimelineManager& manager) { return manager.state(); }, fallback);
    };
    own->scrubAgain = [self] { self->ask([](TimelineManager& manager) { manager.player().scrubAgain(); }); };
    return own;
}

}  // namespace

// A project passed in through the dependencies leaves the setting alone, so such a run does not
// change what opens next time. A project without a folder does not erase the remembered one.
void TimelineManager::rememberFolder(const Timeline& timeline) const {
    if (dependencies_.project) return;
    if (auto folder = timeline.filePathURL())
        PersistentSettings::lastOpenedTimelinePath().setWrappedValue(folder->string());
}

// A project named in the dependencies wins over the remembered path. If there is no path or
// loading fails, a new project is made, so there is a current one from here on.
TimelineManager::TimelineManager(Dependencies dependencies, Executor& main)
    : dependencies_(std::move(dependencies)),
      self_(std::make_shared<PartGate<TimelineManager>>(this)),
      context_(withManager(dependencies_.context, self_)),
      player_(TimelinePlayer::Hooks{
                  .lookup = [this](const UuidBytes& id) -> ClipPtr {
                      // The player asks by id at the time it needs a clip, so it finds the clip as
                      // the project holds it then, or null once it is gone.
                      auto timeline = currentTimeline();
                      return timeline ? timeline->clip(id) : nullptr;
                  },
                  .returnToLive = [this] { setState(State::live); },
                  .makePlayer = dependencies_.makePlayer,
              },
              main) {
    std::shared_ptr<Timeline> timeline;
    auto path = dependencies_.project;
    if (!path) path = PersistentSettings::lastOpenedTimelinePath().wrappedValue();
    if (path) {
        auto loaded = Timeline::load(*path, context_);
        if (auto* error = std::get_if<Timeline::LoadError>(&loaded))
            Log::debug("Error loading last opened timeline: " + error->dataString());
        else
            timeline = std::get<std::shared_ptr<Timeline>>(std::move(loaded));
    }
    if (timeline) {
        Log::debug("Last opened timeline loaded");
        currentTimeline_.set(timeline);
    } else {
        Log::debug("New timeline created");
        timeline = Timeline::make(context_);
        currentTimeline_.set(timeline);
        // Only a new project needs this: a loaded one came from the remembered path or from the
        // dependencies, which are not remembered.
        rememberFolder(*timeline);
    }
    saveCurrentTimeline();
    player_.setTimeline(timeline);
    if (dependencies_.setupFilmstrip) dependencies_.setupFilmstrip(timeline);

    cancellables_.insert(
        didSet(dependencies_.recordingStatus)
            .removeDuplicates()
            .sink([this](const std::optional<RecordingStatus>& status) { recordingStatusChanged(status); }));
    cancellables_.insert(didSet(currentTimeline_.publisher()).sink([this](const std::shared_ptr<Timeline>& current) {
        watchFolder(current);
    }));
    cancellables_.insert(
        isScrubbing_.publisher().removeDuplicates().sink([this](bool scrubbing) { scrubbingChanged(scrubbing); }));
}

// The gate closes first: contexts held by projects may outlive the manager, and from then on their
// state hook uses the fallback. The subscriptions capture this and have to end as well.
TimelineManager::~TimelineManager() {
    self_->close();
    cancellables_.cancelAll();
    cancellableFilePath_.cancel();
}

// Null is ignored, so the manager does not lose its project. The cameras are switched before the
// project is published and saved, so observers and the file both get the result; the save reads
// the current project and must follow the set.
void TimelineManager::setCurrentTimeline(std::shared_ptr<Timeline> timeline) {
    if (!timeline) return;
    timeline->switchToFallbackCamerasIfNeeded();
    currentTimeline_.set(timeline);
    saveCurrentTimeline();
    rememberFolder(*timeline);
    handOn(timeline);
}

void TimelineManager::handOn(const std::shared_ptr<Timeline>& timeline) {
    if (dependencies_.setupFilmstrip) dependencies_.setupFilmstrip(timeline);
    player_.setTimeline(timeline);
}

// Follows folder changes of one project at a time, dropping the earlier subscription first. Null
// just ends the watching.
void TimelineManager::watchFolder(const std::shared_ptr<Timeline>& timeline) {
    cancellableFilePath_.cancel();
    if (!timeline) return;
    // Held weakly so that the subscription does not keep a replaced project alive.
    std::weak_ptr<Timeline> weak = timeline;
    // The folder the project has now is no move.
    cancellableFilePath_ = didSet(timeline->filePathURLPublisher())
                               .compactMap([](const std::optional<std::filesystem::path>& url) { return url; })
                               .dropFirst()
                               .sink([this, weak](const std::filesystem::path&) {
                                   auto moved = weak.lock();
                                   if (!moved) return;
                                   rememberFolder(*moved);
                                   player_.setTimeline(moved);
                               });
}

// A start opens a clip; each other status closes the last clip, renews the players and saves. With
// clips A and B before a recording that adds C and D, an end where D got no movie removes D alone:
// A and B are on the kept list even if their files are missing.
void TimelineManager::recordingStatusChanged(std::optional<RecordingStatus> status) {
    if (!status) return;
    auto timeline = currentTimeline();
    if (*status == RecordingStatus::started) {
        // The ids are gathered before the new clip is added, or that clip would count as an
        // earlier one and survive without a movie.
        clipsBeforeRecording_.emplace();
        for (const auto& clip : timeline->clips()) clipsBeforeRecording_->push_back(clip->id());
        timeline->addRecordedClip(timeline->currentScene());
        return;
    }
    timeline->endLastRecordedClip();
    // Every movie has arrived, or never will.
    if (*status == RecordingStatus::ended && clipsBeforeRecording_) {
        if (const auto removed = timeline->removeClipsWithoutRecordings(*clipsBeforeRecording_))
            Log::warning("Removed " + std::to_string(removed) + " clip(s) of a recording that kept no movie");
        // Forgotten after the clean-up, so another end without a start in between removes nothing.
        clipsBeforeRecording_.reset();
    }
    // Comes after the removal, so neither the players nor the saved file includes a dropped clip.
    player_.createNewClipPlayers();
    saveCurrentTimeline();
}

// Playback pauses for the length of a scrub and resumes only if it was running before. It stays
// paused if the state has gone back to live meanwhile.
void TimelineManager::scrubbingChanged(bool scrubbing) {
    if (scrubbing) {
        wasPlayingBeforeScrub_ = player_.isPlaying();
        if (wasPlayingBeforeScrub_) player_.pause();
        return;
    }
    if (wasPlayingBeforeScrub_ && state() != State::live) player_.play();
}

// While replaying, this is the scene selected in the clip being played. If there is no such clip,
// or its scene has been removed, the project's own current scene is used.
std::shared_ptr<Scene> TimelineManager::currentScene() const {
    auto timeline = currentTimeline();
    if (state() == State::replaying) {
        if (auto id = player_.currentClipID()) {
            if (auto clip = timeline->clip(*id)) {
                if (auto scene = timeline->scene(clip->selectedClipContainer()->sceneID)) return scene;
            }
        }
    }
    return timeline->currentScene();
}

// Returns before anything is written; the completion runs later on the main loop, with an empty
// error on success.
void TimelineManager::saveCurrentTimeline(SaveCompletion completion) {
    auto timeline = currentTimeline();
    // Everything the save reads of the model is taken here, on the main
    // loop; the queue works on this copy only.
    ProjectSnapshot snapshot;
    // Filled together with the snapshot's image names, one entry each, so that an index in a
    // rename fits both lists.
    std::vector<std::weak_ptr<OverlayImage>> overlays;
    std::error_code failure;
    if (auto folder = timeline ? timeline->filePathURL() : std::nullopt) {
        snapshot.folder = *folder;
        snapshot.mayMakeFolder = !timeline->hasPackage();
        snapshot.newPackageRefused = timeline->context()->newPackageRefused;
        // Encoding throws for a clip time that is not finite, for example. The error is noted and
        // the write is skipped, so the file on disk stays as it was.
        try {
            snapshot.bytes = timeline->encode();
        } catch (const std::exception& error) {
            Log::error(std::string("Error encoding project: ") + error.what());
            failure = std::make_error_code(std::errc::invalid_argument);
        }
        const auto scenes = timeline->scenes();
        snapshot.clipCount = timeline->clips().size();
        snapshot.sceneCount = scenes.size();
        for (const auto& scene : scenes) {
            for (const auto& overlay : scene->overlaysOf<OverlayImage>()) {
                overlays.push_back(overlay);
                snapshot.imageNames.push_back(overlay->content().imageName);
            }
        }
    } else {
        Log::error("Error saving project: it has no folder");
        failure = std::make_error_code(std::errc::invalid_argument);
    }

    // Failures go through the queue too, so completions keep request order.
    queue_.post([snapshot = std::move(snapshot), overlays = std::move(overlays), failure,
                 saved = std::weak_ptr<Timeline>(timeline), completion = std::move(completion),
                 lastSaveError = lastSaveError_]() mutable {
        ProjectSaveOutcome outcome;
        if (failure)
            outcome.writeError = failure;
        else
            outcome = writeProjectSnapshot(snapshot);
        // Projects and overlays are touched on the main loop only, hence the hop back. The manager
        // itself is not captured, so a save still under way can finish after it is gone.
        MainLoop::shared().post([outcome = std::move(outcome), names = std::move(snapshot.imageNames),
                                 overlays = std::move(overlays), saved = std::move(saved),
                                 completion = std::move(completion), lastSaveError = std::move(lastSaveError)] {
            // From now on a missing folder is one that went away.
            if (!outcome.writeError)
                if (auto timeline = saved.lock()) timeline->packageWasWritten();
            // An overlay edited since the snapshot keeps the user's choice.
            for (const auto& rename : outcome.renames) {
                auto overlay = overlays[rename.index].lock();
                if (!overlay) continue;
                auto content = overlay->content();
                if (content.imageName != names[rename.index]) continue;
                content.imageName = rename.name;
                overlay->setContent(std::move(content));
            }
            // Set before the completion runs, so a completion that looks at the last error sees
            // this save's. A successful save clears an earlier error.
            lastSaveError->set(outcome.writeError);
            if (completion) completion(outcome.writeError);
        });
    });
}

}  // namespace sorven
