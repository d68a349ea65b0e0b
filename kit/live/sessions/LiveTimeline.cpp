#include "kit/live/sessions/LiveTimeline.h"

#include <mutex>

namespace sorven {

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<LiveTimelineManager> manager = std::make_shared<LiveTimelineHolder>();
};

Installed& installed() {
    static auto* instance = new Installed;
    return *instance;
}

}  // namespace

std::shared_ptr<LiveTimelineManager> LiveTimelineManager::shared() {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    return state.manager;
}

void LiveTimelineManager::setShared(std::shared_ptr<LiveTimelineManager> manager) {
    if (!manager) manager = std::make_shared<LiveTimelineHolder>();
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    state.manager.swap(manager);
}

LiveTimelineHolder::LiveTimelineHolder(std::shared_ptr<LiveTimeline> timeline)
    : current_(timeline ? std::move(timeline) : std::make_shared<SceneListTimeline>()) {}

void LiveTimelineHolder::setCurrentTimeline(std::shared_ptr<LiveTimeline> timeline) {
    current_.set(timeline ? std::move(timeline) : std::make_shared<SceneListTimeline>());
}

}  // namespace sorven
