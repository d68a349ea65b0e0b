// The application's timeline manager as the video router reads it. The
// manager must outlive the adapter (the engine stops the router first).
// Reads are of published values, so any thread may make them.
#pragma once

#include "kit/live/router/RouterTimeline.h"
#include "kit/timeline/TimelineManager.h"

namespace sorven {

class TimelineManagerRouterTimeline final : public RouterTimeline {
public:
    explicit TimelineManagerRouterTimeline(TimelineManager& manager) : manager_(manager) {}

    TimelineState state() const override { return manager_.state(); }
    bool isSkimming() const override { return manager_.isSkimming(); }
    std::shared_ptr<Scene> currentScene() const override { return manager_.currentScene(); }
    std::shared_ptr<RouterProject> currentTimeline() const override;
    AnyPublisher<std::shared_ptr<RouterProject>> currentTimelinePublisher() const override;
    AnyPublisher<std::optional<SceneSample>> skimmedOutputsPublisher() const override {
        return manager_.player().skimmedOutputsPublisher();
    }
    AnyPublisher<std::optional<SceneSample>> scrubbedOutputsPublisher() const override {
        return manager_.player().scrubbedOutputsPublisher();
    }

    // A project of the timeline subsystem as the router reads it.
    static std::shared_ptr<RouterProject> project(std::shared_ptr<Timeline> timeline);

private:
    TimelineManager& manager_;
};

}  // namespace sorven
