/*
 * Keeps the current project non-null by putting an empty SceneListTimeline in place of null, at
 * construction and at each switch.
 */
#include "kit/live/sessions/LiveTimeline.h"

namespace sorven {

LiveTimelineHolder::LiveTimelineHolder(std::shared_ptr<LiveTimeline> timeline)
    : current_(timeline ? std::move(timeline) : std::make_shared<SceneListTimeline>()) {}

void LiveTimelineHolder::setCurrentTimeline(std::shared_ptr<LiveTimeline> timeline) {
    current_.set(timeline ? std::move(timeline) : std::make_shared<SceneListTimeline>());
}

}  // namespace sorven
