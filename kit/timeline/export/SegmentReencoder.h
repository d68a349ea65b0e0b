// Decodes the segments of a CompositionPlan and encodes them again, each at
// its place, into one MPEG-4 movie: what the joiner does when the clips'
// movies cannot be copied as they are. Blocking, on the calling thread; the
// movie writer asks for data on a thread of the re-encoder's own.
#pragma once

#include <filesystem>
#include <system_error>

#include "kit/media/assets/MovieWriterSettings.h"
#include "kit/timeline/export/CompositionPlan.h"

namespace sorven {

class SegmentReencoder {
public:
    static std::error_code reencode(const CompositionPlan& plan, const std::filesystem::path& url,
                                    const MovieVideoSettings& video, const MovieAudioSettings& audio);
};

}  // namespace sorven
