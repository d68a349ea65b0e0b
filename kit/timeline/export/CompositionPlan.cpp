/*
 * Walks the movies once with a running cursor that gives each segment its start and, in the end,
 * the whole its length.
 */
#include "kit/timeline/export/CompositionPlan.h"

namespace sorven {

CompositionPlan CompositionPlan::make(const std::vector<Movie>& movies) {
    CompositionPlan plan;
    for (const auto& movie : movies) {
        if (!movie.videoDuration) continue;
        const MediaTime duration = *movie.videoDuration;
        plan.segments.push_back(Segment{movie.url, plan.cursor, duration, movie.hasAudio});
        // Movies of 2 s and 3 s are hidden at 2 and 5.
        plan.instruction.layerInstructions.push_back(LayerInstruction{plan.cursor + duration, 0.0});
        plan.cursor = plan.cursor + duration;
    }
    plan.instruction.start = MediaTime::zero();
    plan.instruction.end = plan.cursor;
    return plan;
}

}  // namespace sorven
