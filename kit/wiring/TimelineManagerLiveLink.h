// The live sources' view of the timeline manager (LiveTimeline.h): its
// current project as a list of scenes. The manager is asked for on first
// use, so installing the link at start-up does not open a project before
// the video router needs one.
//
// Any thread: the manager's project and the project's scenes are published
// values. Streams announce a new project before the manager stores it, as
// the manager's own stream does.
#pragma once

#include <functional>
#include <memory>

#include "kit/live/sessions/LiveTimeline.h"

namespace sorven {

class Timeline;
class TimelineManager;

class TimelineManagerLiveLink final : public LiveTimelineManager {
public:
    // `manager` is called on each use; it must keep returning the same one.
    explicit TimelineManagerLiveLink(std::function<TimelineManager&()> manager) : manager_(std::move(manager)) {}

    std::shared_ptr<LiveTimeline> currentTimeline() const override;
    AnyPublisher<std::shared_ptr<LiveTimeline>> currentTimelinePublisher() const override;

    // The scenes of one project.
    static std::shared_ptr<LiveTimeline> scenesOf(std::shared_ptr<Timeline> timeline);

private:
    std::function<TimelineManager&()> manager_;
};

}  // namespace sorven
