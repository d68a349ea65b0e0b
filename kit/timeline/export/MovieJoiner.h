// Joins the clips' movies into one MPEG-4 movie as a CompositionPlan lays
// them out, with libavformat. When every movie's picture and sound have the
// same codec parameters the packets are copied as they are; otherwise the
// movies are decoded and encoded again into one movie (H.264 and AAC with
// the given settings), which is then copied. Sound that runs past a movie's
// picture is cut so the next movie's sound follows it. The index ('moov')
// is written before the media data, so the movie plays while it downloads.
//
// The result appears at the destination only when it is complete (written
// beside it, synced, then renamed: PartialMovie.h); a destination that
// exists is refused.
//
// Blocking: runs on the calling thread (the timeline exporter's queue).
#pragma once

#include <filesystem>
#include <system_error>

#include "kit/media/assets/MovieWriterSettings.h"
#include "kit/platform/Result.h"
#include "kit/timeline/export/CompositionPlan.h"

namespace sorven {

class MovieJoiner {
public:
    // The movie's picture length (the end of its last picture) and whether
    // it has sound; an error when it cannot be read as a movie.
    static Result<CompositionPlan::Movie> probe(const std::filesystem::path& url);

    // Whether every segment's tracks can be copied into one movie as they are.
    static Result<bool> canCopy(const CompositionPlan& plan);

    // `scratchFolder` holds the re-encoded movie while it is made.
    static std::error_code join(const CompositionPlan& plan, const std::filesystem::path& destination,
                                const std::filesystem::path& scratchFolder, const MovieVideoSettings& video,
                                const MovieAudioSettings& audio);
};

}  // namespace sorven
