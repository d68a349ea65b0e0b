// How the clips' movies are laid end to end in the timeline's movie: each
// movie with a picture starts where the one before it ends (movies without
// a picture add nothing, not even time); one layer instruction per movie
// hides the track where that movie ends; one composition instruction spans
// the whole movie, at 30 pictures per second and 1920x1080. A plain value,
// made from the movies' lengths; the joiner follows it.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "kit/core/Size.h"
#include "kit/media/MediaTime.h"

namespace sorven {

struct CompositionPlan {
    // One clip's movie as probed: the length of its picture track, none
    // when it has no picture.
    struct Movie {
        std::filesystem::path url;
        std::optional<MediaTime> videoDuration;
        bool hasAudio = false;
    };
    // Where a movie lands: [start, start + duration) of the result.
    struct Segment {
        std::filesystem::path url;
        MediaTime start = MediaTime::zero();
        MediaTime duration = MediaTime::zero();
        bool hasAudio = false;
    };
    // Sets the one video track's opacity from `time` on.
    struct LayerInstruction {
        MediaTime time = MediaTime::zero();
        double opacity = 0.0;
    };
    struct Instruction {
        MediaTime start = MediaTime::zero();
        MediaTime end = MediaTime::zero();
        std::vector<LayerInstruction> layerInstructions;
    };

    std::vector<Segment> segments;
    // Where the next movie would start: the length of the result.
    MediaTime cursor = MediaTime::zero();
    Instruction instruction;
    MediaTime frameDuration = MediaTime::make(1000, 30000);
    Size<int> renderSize{1920, 1080};

    static CompositionPlan make(const std::vector<Movie>& movies);
};

}  // namespace sorven
