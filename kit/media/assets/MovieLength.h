// The length of a movie file as its header gives it, read without decoding:
// how far a recording reached, for a project that was not closed properly.
// Opening is bounded and confined as every movie read is (MovieDemuxer.h).
// Any thread; it blocks while FFmpeg reads the header.
#pragma once

#include <filesystem>

#include "kit/media/MediaTime.h"
#include "kit/platform/Result.h"

namespace sorven {

// An error of the "ffmpeg" category when the file cannot be opened as a
// movie; MediaStatus::invalidParameter when it names no length (an
// unfinished recording whose index was never written).
Result<MediaTime> movieLength(const std::filesystem::path& path);

}  // namespace sorven
