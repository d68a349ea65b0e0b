/*
 * Presents the manager's timelines to the router as projects that forward each read to the live
 * timeline, so nothing is copied that could go stale.
 */
#include "kit/live/router/TimelineManagerRouterTimeline.h"

namespace sorven {

namespace {

class TimelineProject final : public RouterProject {
public:
    explicit TimelineProject(std::shared_ptr<Timeline> timeline) : timeline_(std::move(timeline)) {}
    RouterSceneList scenes() const override { return timeline_->scenes(); }
    AnyPublisher<RouterSceneList> scenesPublisher() const override { return timeline_->scenesPublisher(); }
    std::shared_ptr<Scene> currentScene() const override { return timeline_->currentScene(); }
    AnyPublisher<std::shared_ptr<Scene>> currentScenePublisher() const override {
        return timeline_->currentScenePublisher();
    }

private:
    // Shared ownership keeps the timeline alive while the router holds the project, even after the
    // manager has moved to another.
    std::shared_ptr<Timeline> timeline_;
};

}  // namespace

std::shared_ptr<RouterProject> TimelineManagerRouterTimeline::project(std::shared_ptr<Timeline> timeline) {
    // No timeline gives a default-made holder, not null. Two calls with the same timeline give two
    // distinct projects, so comparing pointers does not tell whether the timeline changed.
    if (!timeline) return std::make_shared<RouterProjectHolder>();
    return std::make_shared<TimelineProject>(std::move(timeline));
}

std::shared_ptr<RouterProject> TimelineManagerRouterTimeline::currentTimeline() const {
    return project(manager_.currentTimeline());
}

AnyPublisher<std::shared_ptr<RouterProject>> TimelineManagerRouterTimeline::currentTimelinePublisher() const {
    return manager_.currentTimelinePublisher().map(
        [](const std::shared_ptr<Timeline>& timeline) { return project(timeline); });
}

}  // namespace sorven
