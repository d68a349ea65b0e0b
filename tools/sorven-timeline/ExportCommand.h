// `sorven-timeline export PKG OUT [--clip N]`: exports the project's clip N
// (its index in `clips`) or the whole timeline into the movie OUT, and
// prints one JSON line: {"ok":true,"path":...} or {"ok":false,"error":...};
// beside the path, what the movie lost (pictures, picturesWritten,
// picturesDropped, seconds, expectedSeconds, clipsLeftOut) and "degraded",
// which when true makes "ok" false and the exit status 3.
// The timeline's clip movies go to the media library's ".processing".
#pragma once

#include <string>
#include <vector>

namespace sorven::tools {

// `args` follow "export"; returns the exit code (2 for a usage error, 3 for
// a degraded movie).
int exportMovie(const std::vector<std::string>& args);

}  // namespace sorven::tools
