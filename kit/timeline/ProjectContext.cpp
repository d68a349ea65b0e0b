#include "kit/timeline/ProjectContext.h"

#include "kit/media/assets/MovieLength.h"
#include "kit/scenes/Scene.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven {

namespace {

// Shared, never owned: the host clock lives for the whole process.
std::shared_ptr<const Clock> hostClock() { return {std::shared_ptr<const Clock>{}, &HostClock::shared()}; }

}  // namespace

std::shared_ptr<ProjectContext> ProjectContext::standalone(std::shared_ptr<MediaLibrary> library) {
    auto context = std::make_shared<ProjectContext>();
    context->clock = hostClock();
    context->withdrawEngineAnswers();
    context->recordingLength = [](const std::filesystem::path& file) -> std::optional<MediaTime> {
        auto length = movieLength(file);
        if (!length) return std::nullopt;
        return *length;
    };
    context->cameraHistory = [] {
        return PersistentSettings::cameraHistory().wrappedValue().value_or(std::vector<std::string>{});
    };
    if (library)
        context->newProjectURL = [library = std::move(library)] {
            return library->filePathURL(SorvenFileType::project);
        };
    return context;
}

void ProjectContext::withdrawEngineAnswers() {
    recordingStartTime = [] { return std::optional<MediaTime>(); };
    recordingStatus = [] { return std::optional<RecordingStatus>(); };
    recorderDestination = [](const std::string&) { return std::optional<std::filesystem::path>(); };
    timelineState = [] { return TimelineState::live; };
    scrubAgain = [] {};
    // Without a capture subsystem or phones: the set-up scene.
    defaultScenes = [] { return Scene::defaultScenes(DefaultSceneSources{}); };
    videoInputs = [] { return std::vector<VideoCaptureDevicePtr>(); };
    startUsedCaptureSessions = [] {};
}

MediaTime ProjectContext::recordingOffset() const {
    auto start = recordingStartTime();
    if (!start) return MediaTime::zero();
    return now() - *start;
}

}  // namespace sorven
