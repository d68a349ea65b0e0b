// A recording that fails ends by itself (the recording manager stops its
// recorders), so the application's mode must not stay at recording with
// nothing recorded: when the status turns `failed` while the timeline
// manager records, its state goes back to live, on the main loop. Whoever
// shows the recording look follows that state.
//
// `install` is called on the main loop; the returned subscription ends the
// link. The manager is asked for at each failure, so linking at start-up
// does not open a project.
#pragma once

#include <functional>
#include <optional>

#include "kit/core/RecordingStatus.h"
#include "kit/platform/Cancellable.h"
#include "kit/platform/Executor.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class TimelineManager;

struct RecordingFailureEndsRecordingState {
    [[nodiscard]] static Cancellable install(const AnyPublisher<std::optional<RecordingStatus>>& recordingStatus,
                                             Executor& main, std::function<TimelineManager*()> manager);
};

}  // namespace sorven
