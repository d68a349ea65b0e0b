// What the main presenter asks of the clip timeline below the scenes strip,
// and where the timeline tells it back. The timeline's view implements it;
// the main view hands it out once its band is built. Main loop.
#pragma once

#include <memory>
#include <optional>

#include "app/model/shared/TimelineDelegate.h"
#include "kit/platform/Clock.h"

namespace sorven {

class TimelineViewProtocol {
public:
    virtual ~TimelineViewProtocol() = default;
    // Deletes every clip (and its recordings when asked), saves, and goes back to live.
    virtual void deleteAllClips(bool deleteRecordings) = 0;
    virtual void exportTimeline() = 0;
    // Where exports moved to the background and clip source changes are told.
    virtual void setDelegate(std::weak_ptr<TimelineDelegate>) {}
    // When the last recording started, on the main loop's clock; none before one.
    virtual std::optional<Instant> recordingStartTimestamp() const { return std::nullopt; }
};

}  // namespace sorven
