/*
 * Decides whether a camera client should bring up the desktop application, and spawns it if so.
 * `launchApplicationIfNeeded` asks `applicationToLaunch` for a path; that checks the client's
 * name, then the running processes, then the files on disk, and an empty answer at any step ends
 * the matter. Folders, program name and process check come in through `ApplicationLaunchRules`, so
 * the decision itself depends on no fixed path. What was found is not remembered: the next call
 * looks again.
 */
#include "plugins/camera/ApplicationLauncher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "kit/core/Constants.h"
#include "kit/core/Log.h"
#include "kit/platform/Once.h"

extern char** environ;

namespace sorven::camera {

std::optional<std::filesystem::path> applicationToLaunch(const std::string& processName,
                                                         const ApplicationLaunchRules& rules) {
    // A prefix test, case-sensitive: `rfind` from position 0 can match only at the start, so
    // "SorvenHelper" is refused and "MySorven" is not.
    if (processName.rfind("Sorven", 0) == 0) return std::nullopt;
    std::vector<std::filesystem::path> candidates;
    for (const auto& folder : rules.folders) candidates.push_back(folder / rules.programName);
    // Gets every candidate, installed or not, so a copy running from a later folder also prevents
    // a start from an earlier one. Without an `isRunning` function the program counts as not
    // running.
    if (rules.isRunning && rules.isRunning(candidates)) return std::nullopt;
    for (const auto& candidate : candidates)
        if (::access(candidate.c_str(), X_OK) == 0) {
            // X_OK also holds for a directory that may be searched, so only a regular file is
            // accepted.
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
        }
    return std::nullopt;
}

ApplicationLaunchRules installedApplicationRules() {
    ApplicationLaunchRules rules;
#ifdef SORVEN_INSTALL_FULL_BINDIR
    rules.folders.emplace_back(SORVEN_INSTALL_FULL_BINDIR);
#endif
    // An install folder that is already one of these keeps its place at the front and is not
    // searched twice.
    for (const char* folder : {"/usr/local/bin", "/usr/bin"})
        if (std::find(rules.folders.begin(), rules.folders.end(), folder) == rules.folders.end())
            rules.folders.emplace_back(folder);
    rules.programName = Constants::conditionalConstants().ProductName;
    std::transform(rules.programName.begin(), rules.programName.end(), rules.programName.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    rules.isRunning = &isProgramRunning;
    return rules;
}

bool isProgramRunning(const std::vector<std::filesystem::path>& candidates) {
    // If /proc cannot be opened, the error code keeps the iterator from throwing; the loop is
    // skipped and the answer is false.
    std::error_code error;
    const auto uid = ::getuid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); }))
            continue;
        struct stat info {};
        // A process may exit between the listing and this call; it is then passed over, like
        // another user's.
        if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != uid) continue;
        std::error_code linkError;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", linkError);
        if (linkError) continue;
        // Whole paths are compared, so a program of the same name run from another folder does not
        // count.
        if (std::find(candidates.begin(), candidates.end(), exe) != candidates.end()) return true;
    }
    return false;
}

void launchApplicationIfNeeded(const std::string& processName, const ApplicationLaunchRules& rules) {
    const auto program = applicationToLaunch(processName, rules);
    if (!program) return;
    const std::string path = program->string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // The application starts with the signals as a fresh process has them,
    // not as its host holds them: the host blocks SIGINT and SIGTERM for its
    // loop to read and ignores SIGCHLD, and the application quits on the
    // first two and waits for its own children.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so clearing the mask alone would not bring
    // SIGCHLD back to its default.
    for (const int signal : {SIGINT, SIGTERM, SIGCHLD}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without these flags the mask and the defaults set above would have no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    // The error comes back as the return value, not through errno, hence `strerror(status)` below.
    const int status = ::posix_spawn(&child, path.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (status != 0)
        once(SorvenOnceToken::sorven("ApplicationLaunchError"),
             [&] { Log::error("Could not start the application: " + std::string(std::strerror(status))); });
    // The child is the application, not ours to wait for: the host reaps it
    // (it ignores SIGCHLD).
}

}  // namespace sorven::camera
