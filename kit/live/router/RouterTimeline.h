// What the video router reads of the timeline: the mode (live, recording,
// replaying), the skimming flag, the scene shown now, the current project
// with its scene list and current scene, and the recorded pictures the
// timeline player hands out for skimming and for scrubbing or replaying.
// The application adapts its timeline manager to it
// (TimelineManagerRouterTimeline.h); tests and tools use the plain holder
// below.
//
// Every read is safe from any thread. Streams deliver the current value to
// a new subscriber at once, then every new value on the assigning thread.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/platform/reactive/FrameStream.h"
#include "kit/platform/reactive/Published.h"
#include "kit/scenes/Scene.h"
#include "kit/timeline/ClipPlayer.h"
#include "kit/timeline/ProjectContext.h"

namespace sorven {

using RouterSceneList = std::vector<std::shared_ptr<Scene>>;

// One project as the router sees it.
class RouterProject {
public:
    virtual ~RouterProject() = default;
    virtual RouterSceneList scenes() const = 0;
    virtual AnyPublisher<RouterSceneList> scenesPublisher() const = 0;
    // Null while the project has none.
    virtual std::shared_ptr<Scene> currentScene() const = 0;
    virtual AnyPublisher<std::shared_ptr<Scene>> currentScenePublisher() const = 0;
};

class RouterTimeline {
public:
    virtual ~RouterTimeline() = default;
    virtual TimelineState state() const = 0;
    virtual bool isSkimming() const = 0;
    // While replaying, the scene of the replayed clip; otherwise the
    // project's current scene. Null when there is none.
    virtual std::shared_ptr<Scene> currentScene() const = 0;
    // Never null.
    virtual std::shared_ptr<RouterProject> currentTimeline() const = 0;
    virtual AnyPublisher<std::shared_ptr<RouterProject>> currentTimelinePublisher() const = 0;
    virtual AnyPublisher<std::optional<SceneSample>> skimmedOutputsPublisher() const = 0;
    virtual AnyPublisher<std::optional<SceneSample>> scrubbedOutputsPublisher() const = 0;
};

// A project that is a list of scenes and a current one.
class RouterProjectHolder final : public RouterProject {
public:
    explicit RouterProjectHolder(RouterSceneList scenes = {});
    RouterSceneList scenes() const override { return scenes_.get(); }
    AnyPublisher<RouterSceneList> scenesPublisher() const override { return scenes_.publisher(); }
    std::shared_ptr<Scene> currentScene() const override { return currentScene_.get(); }
    AnyPublisher<std::shared_ptr<Scene>> currentScenePublisher() const override { return currentScene_.publisher(); }

    void setScenes(RouterSceneList scenes) { scenes_.set(std::move(scenes)); }
    void setCurrentScene(std::shared_ptr<Scene> scene) { currentScene_.set(std::move(scene)); }

private:
    Published<RouterSceneList> scenes_;
    Published<std::shared_ptr<Scene>> currentScene_{nullptr};
};

// Plain values a test or tool sets as it likes. Without a replayed scene of
// its own, `currentScene` is the project's.
class RouterTimelineHolder final : public RouterTimeline {
public:
    explicit RouterTimelineHolder(std::shared_ptr<RouterProject> project = std::make_shared<RouterProjectHolder>());

    TimelineState state() const override { return state_.get(); }
    bool isSkimming() const override { return isSkimming_.get(); }
    std::shared_ptr<Scene> currentScene() const override;
    std::shared_ptr<RouterProject> currentTimeline() const override { return project_.get(); }
    AnyPublisher<std::shared_ptr<RouterProject>> currentTimelinePublisher() const override {
        return project_.publisher();
    }
    AnyPublisher<std::optional<SceneSample>> skimmedOutputsPublisher() const override {
        return skimmedOutputs_.publisher();
    }
    AnyPublisher<std::optional<SceneSample>> scrubbedOutputsPublisher() const override {
        return scrubbedOutputs_.publisher();
    }

    void setState(TimelineState state) { state_.set(state); }
    void setSkimming(bool skimming) { isSkimming_.set(skimming); }
    // The scene shown while replaying; null: the project's current scene.
    void setReplayedScene(std::shared_ptr<Scene> scene) { replayedScene_.set(std::move(scene)); }
    // Null is taken as an empty project.
    void setCurrentTimeline(std::shared_ptr<RouterProject> project);
    void skim(const SceneSample& sample) { skimmedOutputs_.send(sample); }
    void scrub(const SceneSample& sample) { scrubbedOutputs_.send(sample); }

private:
    Published<TimelineState> state_{TimelineState::live};
    Published<bool> isSkimming_{false};
    Published<std::shared_ptr<Scene>> replayedScene_{nullptr};
    Published<std::shared_ptr<RouterProject>> project_;
    FrameStream<std::optional<SceneSample>> skimmedOutputs_;
    FrameStream<std::optional<SceneSample>> scrubbedOutputs_;
};

}  // namespace sorven
