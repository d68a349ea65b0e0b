/*
 * Keeps the plain timeline's project from ever being null, and prefers a replayed scene to the
 * project's current one only while replaying.
 */
#include "kit/live/router/RouterTimeline.h"

namespace sorven {

// The first scene becomes current. The list is copied, not moved, because the next initialiser
// still reads it.
RouterProjectHolder::RouterProjectHolder(RouterSceneList scenes)
    : scenes_(scenes), currentScene_(scenes.empty() ? nullptr : scenes.front()) {}

RouterTimelineHolder::RouterTimelineHolder(std::shared_ptr<RouterProject> project)
    : project_(project ? std::move(project) : std::make_shared<RouterProjectHolder>()) {}

std::shared_ptr<Scene> RouterTimelineHolder::currentScene() const {
    if (state() == TimelineState::replaying)
        if (auto replayed = replayedScene_.get()) return replayed;
    return project_.get()->currentScene();
}

void RouterTimelineHolder::setCurrentTimeline(std::shared_ptr<RouterProject> project) {
    project_.set(project ? std::move(project) : std::make_shared<RouterProjectHolder>());
}

}  // namespace sorven
