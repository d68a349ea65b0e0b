// The audio router's view of the recording manager: whether a recording
// runs. The manager must outlive it (the engine stops the audio router
// before the recording manager). Any thread, as the manager's own status.
#pragma once

#include "kit/live/audio/AudioRouterLinks.h"

namespace sorven {

class RecordingManager;

class RecordingManagerStatus final : public RecordingStatusSource {
public:
    explicit RecordingManagerStatus(const RecordingManager& manager) : manager_(manager) {}

    std::optional<RecordingStatus> recordingStatus() const override;
    AnyPublisher<std::optional<RecordingStatus>> recordingStatusPublisher() const override;

private:
    const RecordingManager& manager_;
};

}  // namespace sorven
