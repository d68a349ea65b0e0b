/*
 * Links the recording status to the timeline manager's state through one subscription, whose
 * closure owns the manager lookup.
 */
#include "kit/wiring/RecordingFailureEndsRecordingState.h"

#include "kit/platform/reactive/Reactive.h"
#include "kit/timeline/TimelineManager.h"

namespace sorven {

Cancellable RecordingFailureEndsRecordingState::install(
    const AnyPublisher<std::optional<RecordingStatus>>& recordingStatus, Executor& main,
    std::function<TimelineManager*()> manager) {
    return recordingStatus.receiveOn(main).sink(
        [manager = std::move(manager)](const std::optional<RecordingStatus>& s) {
            // An empty status also differs from `failed`, so it leaves here.
            if (s != RecordingStatus::failed) return;
            auto* timelines = manager();
            // Any other state stays as it is when a failure arrives.
            if (timelines && timelines->state() == TimelineManager::State::recording)
                timelines->setState(TimelineManager::State::live);
        });
}

}  // namespace sorven
