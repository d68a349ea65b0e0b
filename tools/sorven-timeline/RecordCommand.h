// `sorven-timeline record`: records synthetic sources into a project with
// the real recording manager, recorders and movie writers.
#pragma once

#include <string>
#include <vector>

namespace sorven::tools {

// `args` follow "record"; returns the exit code (2 for a usage error, 3 for
// a degraded recording).
int record(const std::vector<std::string>& args);

}  // namespace sorven::tools
