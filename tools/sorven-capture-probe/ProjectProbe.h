// sorven-capture-probe --project: runs the capture-session manager on a
// scene list, as the application would for a project, and counts the
// pictures of each source.
#pragma once

#include <string>

namespace sorven::tools {

// `path` holds a JSON array of scenes (the scene encoding; the first scene
// is the current one). Prints a "sessions" line once a second (pictures
// per source id in that second, and each session of the table with its
// running state), then a "summary". With `drawer` the screen-share drawer
// counts as open. 0 when pictures arrived, 1 otherwise.
int runProject(const std::string& path, double seconds, bool drawer);

}  // namespace sorven::tools
