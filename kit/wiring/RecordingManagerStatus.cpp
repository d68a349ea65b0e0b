/*
 * Forwards both questions to the recording manager and stores nothing, so the answers are the
 * manager's own at each call.
 */
#include "kit/wiring/RecordingManagerStatus.h"

#include "kit/timeline/recording/RecordingManager.h"

namespace sorven {

std::optional<RecordingStatus> RecordingManagerStatus::recordingStatus() const { return manager_.recordingStatus(); }

AnyPublisher<std::optional<RecordingStatus>> RecordingManagerStatus::recordingStatusPublisher() const {
    return manager_.recordingStatusPublisher();
}

}  // namespace sorven
