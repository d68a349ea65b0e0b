// Starts the desktop application when a camera client starts the stream and
// the application is not running. Only fixed install folders are searched,
// and the program is started directly (posix_spawn, no shell), so nothing a
// client or the environment says can change what runs.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorven::camera {

struct ApplicationLaunchRules {
    // Where the application may be installed, searched in order.
    std::vector<std::filesystem::path> folders;
    // The application's program name in those folders.
    std::string programName;
    // Whether a process of this user runs that program.
    std::function<bool(const std::vector<std::filesystem::path>& candidates)> isRunning;
};

// The program to start for a client named `processName`, or nothing: a
// process of the system itself ("Sorven…") never starts it, a running
// application is not started twice, a missing one is not looked for further.
std::optional<std::filesystem::path> applicationToLaunch(const std::string& processName,
                                                         const ApplicationLaunchRules& rules);

// The rules of this installation: the install's own bin folder, then
// /usr/local/bin and /usr/bin; the program is `ProductName` in lower case.
ApplicationLaunchRules installedApplicationRules();

// Whether a process of the calling user runs one of `candidates` (read from
// /proc).
bool isProgramRunning(const std::vector<std::filesystem::path>& candidates);

// Starts the application if the rules call for it; logs a failed spawn once.
void launchApplicationIfNeeded(const std::string& processName, const ApplicationLaunchRules& rules);

}  // namespace sorven::camera
