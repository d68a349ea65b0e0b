#include "kit/timeline/recording/SharedTimelineManager.h"

#include <utility>

#include "kit/timeline/recording/RecordingManager.h"

namespace sorven {

TimelineManager::Dependencies SharedTimelineManager::dependencies(const RecordingManager& recordings,
                                                                  TimelineManager::Dependencies base) {
    base.recordingStatus = recordings.recordingStatusPublisher();
    return base;
}

void SharedTimelineManager::configure(TimelineManager::Dependencies base) {
    TimelineManager::configureShared(dependencies(RecordingManager::shared(), std::move(base)));
}

}  // namespace sorven
