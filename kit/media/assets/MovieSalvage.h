// What is left of a movie whose writer never finished it (a crash, a power
// loss, a full disk). A fragmented movie (MovieWriter::setFragmentDuration)
// is a header followed by self-contained fragments, so everything up to the
// last fragment written whole can be read; a box cut short at the end, or a
// fragment's index without its data, makes FFmpeg refuse the whole file and
// is cut off. A movie that reads whole is left as it is.
//
// Plain function, any thread; it never follows a link and reads only the
// boxes' headers.
#pragma once

#include <cstdint>
#include <filesystem>

#include "kit/platform/Result.h"

namespace sorven {

// The bytes kept: the file is shortened to its last whole fragment. 0 when
// not even the movie's header is whole (nothing can be read; the file is left
// as it is). An error when the file cannot be opened or shortened, or is no
// regular file.
Result<std::uint64_t> keepWholeMovieFragments(const std::filesystem::path& path);

}  // namespace sorven
