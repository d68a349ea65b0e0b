// The pictures of one movie at exact times, for the filmstrip: each is the
// frame showing at that time, decoded to a full-range '420f' buffer of the
// movie's size and handed on as a sample without timing. A time at or past
// the movie's end, or one whose frame cannot be decoded, gives nothing, so
// the result may be shorter than the list of times. A movie that cannot
// be opened at all (missing, or a named pipe where it belongs) gives
// nothing and is logged once with its path.
//
// Synchronous; runs on the caller's thread (the filmstrip's own thread,
// never the main loop) and blocks while the movie is read.
#pragma once

#include <filesystem>
#include <vector>

#include "kit/media/MediaTime.h"
#include "kit/media/SampleBuffer.h"

namespace sorven {

std::vector<SampleBuffer> grabFilmstripFrames(const std::filesystem::path& file, const std::vector<MediaTime>& times);

}  // namespace sorven
