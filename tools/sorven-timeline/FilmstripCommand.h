// `sorven-timeline filmstrip PKG --out DIR`: the thumbnails of every clip of
// a project, made by the filmstrip manager's reload pass on this machine's
// GL device, written as PNG files "clip-<clip>-<thumbnail>.png" (positions
// in the clip list and in the clip's strip). Prints one JSON line per clip.
#pragma once

#include <string>
#include <vector>

namespace sorven::tools {

// `args` follow "filmstrip"; returns the exit code (2 for a usage error).
int filmstrip(const std::vector<std::string>& args);

}  // namespace sorven::tools
