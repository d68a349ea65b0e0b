// What the live sources need of the timeline: the current project and its
// scene list, each with a stream. The engine hands the capture sessions the
// timeline manager's (TimelineManagerLiveLink.h); tests and tools use the
// plain holders below. Kept this small so kit/live never depends on the
// timeline.
//
// Streams deliver the current value to a new subscriber at once, then every
// new value before it is stored (Published semantics). The holders may be
// used from any thread; the project is switched on the main loop.
#pragma once

#include <memory>
#include <vector>

#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/Published.h"
#include "kit/scenes/Scene.h"

namespace sorven {

using SceneList = std::vector<std::shared_ptr<Scene>>;

// One project: its ordered scenes.
class LiveTimeline {
public:
    virtual ~LiveTimeline() = default;
    virtual SceneList scenes() const = 0;
    virtual AnyPublisher<SceneList> scenesPublisher() const = 0;
};

// The current project.
class LiveTimelineManager {
public:
    virtual ~LiveTimelineManager() = default;
    // Never null.
    virtual std::shared_ptr<LiveTimeline> currentTimeline() const = 0;
    virtual AnyPublisher<std::shared_ptr<LiveTimeline>> currentTimelinePublisher() const = 0;
};

// A project that is just a list of scenes.
class SceneListTimeline final : public LiveTimeline {
public:
    explicit SceneListTimeline(SceneList scenes = {}) : scenes_(std::move(scenes)) {}
    SceneList scenes() const override { return scenes_.get(); }
    AnyPublisher<SceneList> scenesPublisher() const override { return scenes_.publisher(); }
    void setScenes(SceneList scenes) { scenes_.set(std::move(scenes)); }

private:
    Published<SceneList> scenes_;
};

// Holds the current project; `setCurrentTimeline` switches it.
class LiveTimelineHolder final : public LiveTimelineManager {
public:
    explicit LiveTimelineHolder(std::shared_ptr<LiveTimeline> timeline = std::make_shared<SceneListTimeline>());
    std::shared_ptr<LiveTimeline> currentTimeline() const override { return current_.get(); }
    AnyPublisher<std::shared_ptr<LiveTimeline>> currentTimelinePublisher() const override {
        return current_.publisher();
    }
    // Null is taken as an empty project.
    void setCurrentTimeline(std::shared_ptr<LiveTimeline> timeline);

private:
    Published<std::shared_ptr<LiveTimeline>> current_;
};

}  // namespace sorven
