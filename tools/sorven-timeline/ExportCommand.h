// `sorven-timeline export PKG OUT [--clip N]`: exports the project's clip N
// (its index in `clips`) or the whole timeline into the movie OUT, and
// prints one JSON line: {"ok":true,"path":...} or {"ok":false,"error":...}.
// The timeline's clip movies go to the media library's ".processing".
#pragma once

#include <string>
#include <vector>

namespace sorven::tools {

// `args` follow "export"; returns the exit code (2 for a usage error).
int exportMovie(const std::vector<std::string>& args);

}  // namespace sorven::tools
