/*
 * Builds the table of hooks the project model calls, for a process that has no engine, and works
 * out the elapsed recording time from them. `standalone` fills the context in layers: the host
 * clock, fixed answers for the absent parts, then hooks that read movie files, the settings and,
 * when one is given, a library. The hooks capture what they need by value, so they stay callable
 * after `standalone` has returned.
 */
#include "kit/timeline/ProjectContext.h"

#include "kit/media/assets/MovieLength.h"
#include "kit/scenes/Scene.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven {

namespace {

// Shared, never owned: the host clock lives for the whole process.
std::shared_ptr<const Clock> hostClock() { return {std::shared_ptr<const Clock>{}, &HostClock::shared()}; }

// What a process without the recording manager, the timeline manager and
// the engine's other parts answers.
void answerWithoutEngine(ProjectContext& context) {
    context.recordingStartTime = [] { return std::optional<MediaTime>(); };
    context.recordingStatus = [] { return std::optional<RecordingStatus>(); };
    context.recorderDestination = [](const std::string&) { return std::optional<std::filesystem::path>(); };
    context.timelineState = [] { return TimelineState::live; };
    context.scrubAgain = [] {};
    // Without a capture subsystem or phones: the set-up scene.
    context.defaultScenes = [] { return Scene::defaultScenes(DefaultSceneSources{}); };
    context.videoInputs = [] { return std::vector<VideoCaptureDevicePtr>(); };
    context.startUsedCaptureSessions = [] {};
}

}  // namespace

std::shared_ptr<ProjectContext> ProjectContext::standalone(std::shared_ptr<MediaLibrary> library) {
    auto context = std::make_shared<ProjectContext>();
    context->clock = hostClock();
    answerWithoutEngine(*context);
    context->recordingLength = [](const std::filesystem::path& file) -> std::optional<MediaTime> {
        auto length = movieLength(file);
        if (!length) return std::nullopt;
        return *length;
    };
    context->cameraHistory = [] {
        return PersistentSettings::cameraHistory().wrappedValue().value_or(std::vector<std::string>{});
    };
    // The lambdas copy the shared pointer, so the context keeps the library alive. Without a
    // library both hooks stay empty, and calling an empty `std::function` throws.
    if (library) {
        context->newProjectURL = [library] { return library->filePathURL(SorvenFileType::project); };
        context->newPackageRefused = [library](const std::filesystem::path& folder) {
            return library->refusesNewItemsIn(folder);
        };
    }
    return context;
}

MediaTime ProjectContext::recordingOffset() const {
    // With a start at 10 s and the clock at 12.5 s the offset is 2.5 s.
    auto start = recordingStartTime();
    if (!start) return MediaTime::zero();
    return now() - *start;
}

}  // namespace sorven
