// Sets up the process's timeline manager to follow the recording manager:
// its recording status opens and closes the project's recorded clips, and the
// project model asks it about the recording (start time, status, the file
// each recorder writes).
//
// `configure` is called once at start-up on the main loop, before the first
// use of `TimelineManager::shared()`; it makes `RecordingManager::shared()`
// (which the application makes at launch anyway), so the recording's
// answers are installed before the timeline manager copies the environment.
#pragma once

#include "kit/timeline/TimelineManager.h"

namespace sorven {

class RecordingManager;

struct SharedTimelineManager {
    // `base` with `recordings`' status as the manager's recording status.
    static TimelineManager::Dependencies dependencies(const RecordingManager& recordings,
                                                      TimelineManager::Dependencies base = {});
    // The shared timeline manager follows the shared recording manager.
    static void configure(TimelineManager::Dependencies base = {});
};

}  // namespace sorven
