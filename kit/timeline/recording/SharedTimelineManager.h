// The timeline manager's link to the recording manager: its recording
// status opens and closes the project's recorded clips. The engine makes
// the recording manager first and installs its answers about the recording
// (start time, status, the file each recorder writes) for the project model
// before it makes the timeline manager, which copies them.
#pragma once

#include "kit/timeline/TimelineManager.h"

namespace sorven {

class RecordingManager;

struct SharedTimelineManager {
    // `base` with `recordings`' status as the manager's recording status.
    static TimelineManager::Dependencies dependencies(const RecordingManager& recordings,
                                                      TimelineManager::Dependencies base = {});
};

}  // namespace sorven
