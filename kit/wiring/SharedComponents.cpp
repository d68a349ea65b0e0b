#include "kit/wiring/SharedComponents.h"

#include <memory>

#include "kit/live/audio/AudioServerRouter.h"
#include "kit/live/audio/PipeWireAudioSink.h"
#include "kit/live/broadcast/Broadcaster.h"
#include "kit/live/sessions/CaptureSessionsManager.h"
#include "kit/timeline/recording/RecordingManager.h"
#include "kit/timeline/recording/SharedTimelineManager.h"
#include "kit/wiring/BroadcasterAudio.h"
#include "kit/wiring/RecordingManagerStatus.h"
#include "kit/wiring/TimelineManagerLiveLink.h"

namespace sorven {

void SharedComponents::configure() {
    PipeWireAudioSink::install();
    // Makes the recording manager, which installs its answers first.
    SharedTimelineManager::configure();
    // A project's camera fallback starts the sessions its scenes use.
    auto environment = std::make_shared<TimelineEnvironment>(*TimelineEnvironment::current());
    environment->startUsedCaptureSessions = [] { CaptureSessionsManager::shared().startUsedCaptureSessions(); };
    TimelineEnvironment::install(std::move(environment));

    AudioServerRouter::setSharedLinks(std::make_shared<RecordingManagerStatus>(RecordingManager::shared()),
                                      std::make_shared<BroadcasterAudio>(Broadcaster::shared()));
    LiveTimelineManager::setShared(
        std::make_shared<TimelineManagerLiveLink>([]() -> TimelineManager& { return TimelineManager::shared(); }));
}

}  // namespace sorven
