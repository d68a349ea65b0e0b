/*
 * Keeps the process-wide set of hooks through which projects ask about the clock, recordings,
 * devices and settings. A mutex guards the one shared pointer: installing replaces it, and reading
 * it builds the default when it is null. Readers get shared ownership, so a set already handed out
 * stays alive after another is installed.
 */
#include "kit/timeline/TimelineEnvironment.h"

#include <mutex>

#include "kit/core/settings/PersistentSettings.h"
#include "kit/media/assets/MovieLength.h"
#include "kit/scenes/Scene.h"
#include "kit/scenes/library/MediaLibrary.h"

namespace sorven {

namespace {

std::mutex environmentMutex;

// Callers must hold environmentMutex while they use the returned reference, since it is the shared
// slot itself and not a copy.
std::shared_ptr<const TimelineEnvironment>& installed() {
    static std::shared_ptr<const TimelineEnvironment> environment;
    return environment;
}

// Shared, never owned: the host clock lives for the whole process.
std::shared_ptr<const Clock> hostClock() { return {std::shared_ptr<const Clock>{}, &HostClock::shared()}; }

}  // namespace

// Leaves processingFolder empty, so callers must test that hook before calling it. Settings,
// devices and library are asked at each call, not captured now.
std::shared_ptr<TimelineEnvironment> TimelineEnvironment::makeDefault() {
    auto environment = std::make_shared<TimelineEnvironment>();
    environment->clock = hostClock();
    environment->recordingStartTime = [] { return std::optional<MediaTime>(); };
    environment->recordingStatus = [] { return std::optional<RecordingStatus>(); };
    environment->recorderDestination = [](const std::string&) { return std::optional<std::filesystem::path>(); };
    environment->recordingLength = [](const std::filesystem::path& file) -> std::optional<MediaTime> {
        auto length = movieLength(file);
        if (!length) return std::nullopt;
        return *length;
    };
    environment->timelineState = [] { return TimelineState::live; };
    environment->scrubAgain = [] {};
    // Without a capture subsystem or phones: the set-up scene.
    environment->defaultScenes = [] { return Scene::defaultScenes(DefaultSceneSources{}); };
    environment->videoInputs = [] { return CaptureDeviceBrowsing::shared()->videoInputs(); };
    environment->cameraHistory = [] {
        return PersistentSettings::cameraHistory().wrappedValue().value_or(std::vector<std::string>{});
    };
    environment->startUsedCaptureSessions = [] {};
    environment->newProjectURL = [] { return MediaLibrary::shared()->filePathURL(SorvenFileType::project); };
    return environment;
}

std::shared_ptr<const TimelineEnvironment> TimelineEnvironment::current() {
    std::lock_guard lock(environmentMutex);
    auto& environment = installed();
    if (!environment) environment = makeDefault();
    return environment;
}

void TimelineEnvironment::install(std::shared_ptr<const TimelineEnvironment> environment) {
    std::lock_guard lock(environmentMutex);
    installed() = std::move(environment);
}

// The start is asked for once and then used, so it cannot vanish between test and subtraction. A
// start at 100 seconds and a clock at 103.5 give 3.5.
MediaTime TimelineEnvironment::recordingOffset() const {
    auto start = recordingStartTime();
    if (!start) return MediaTime::zero();
    return now() - *start;
}

}  // namespace sorven
