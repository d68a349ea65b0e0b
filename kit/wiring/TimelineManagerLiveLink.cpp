/*
 * Presents the timeline manager's current project to the live sources as a list of scenes. Both
 * manager methods fetch the manager through `manager_` and pass its project to `scenesOf`, which
 * wraps it in `TimelineScenes`, or a null one in `NoScenes`, so callers get a usable object either
 * way.
 */
#include "kit/wiring/TimelineManagerLiveLink.h"

#include "kit/platform/reactive/Reactive.h"
#include "kit/timeline/TimelineManager.h"

namespace sorven {

namespace {

class TimelineScenes final : public LiveTimeline {
public:
    explicit TimelineScenes(std::shared_ptr<Timeline> timeline) : timeline_(std::move(timeline)) {}
    SceneList scenes() const override { return timeline_->scenes(); }
    AnyPublisher<SceneList> scenesPublisher() const override { return timeline_->scenesPublisher(); }

private:
    // Shared ownership keeps the project alive as long as a consumer holds this view, even after
    // the manager moves to another.
    std::shared_ptr<Timeline> timeline_;
};

// Until the manager holds a project (it holds one from its construction on).
class NoScenes final : public LiveTimeline {
public:
    SceneList scenes() const override { return {}; }
    AnyPublisher<SceneList> scenesPublisher() const override { return AnyPublisher<SceneList>::just({}); }
};

}  // namespace

std::shared_ptr<LiveTimeline> TimelineManagerLiveLink::scenesOf(std::shared_ptr<Timeline> timeline) {
    if (!timeline) return std::make_shared<NoScenes>();
    return std::make_shared<TimelineScenes>(std::move(timeline));
}

std::shared_ptr<LiveTimeline> TimelineManagerLiveLink::currentTimeline() const {
    return scenesOf(manager_().currentTimeline());
}

AnyPublisher<std::shared_ptr<LiveTimeline>> TimelineManagerLiveLink::currentTimelinePublisher() const {
    // Wraps the announced project itself; asking `currentTimeline()` here could still give the
    // previous one.
    return manager_().currentTimelinePublisher().map(
        [](const std::shared_ptr<Timeline>& timeline) { return scenesOf(timeline); });
}

}  // namespace sorven
