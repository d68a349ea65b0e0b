#include "kit/timeline/recording/SharedTimelineManager.h"

#include <utility>

#include "kit/timeline/recording/RecordingManager.h"

namespace sorven {

TimelineManager::Dependencies SharedTimelineManager::dependencies(const RecordingManager& recordings,
                                                                  TimelineManager::Dependencies base) {
    base.recordingStatus = recordings.recordingStatusPublisher();
    return base;
}

}  // namespace sorven
