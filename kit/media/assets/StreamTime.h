// Conversions between FFmpeg's stream time stamps (an integer count of a
// stream's time base) and MediaTime. Internal to the movie layer; plain
// functions, any thread.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

#include "kit/media/MediaTime.h"

namespace sorven::ffmpeg {

// Exact where the time base is 1/n (what MPEG-4 files use); otherwise in
// nanoseconds. Invalid for AV_NOPTS_VALUE or a time base that is not positive.
MediaTime mediaTime(std::int64_t timestamp, AVRational timeBase);

// The time in the time base, rounded down (or up); ±infinity become the
// ends of the 64-bit range. `time` must be valid.
std::int64_t streamTimestamp(const MediaTime& time, AVRational timeBase, bool roundUp = false);

}  // namespace sorven::ffmpeg
