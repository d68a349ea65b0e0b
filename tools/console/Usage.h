// How every console tool answers its command line: `--help` (or `-h`) in
// any place prints the usage on standard output and succeeds; a command line
// the tool cannot take prints the problem and the usage on standard error
// and ends with `usageExitStatus`, the same in every tool, so that a script
// can tell a mistake in its call from a failure of the work. Used on the
// tool's main thread before anything else starts.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

namespace sorven::tools {

inline constexpr int usageExitStatus = 2;

inline bool asksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

// The status to exit with after --help.
inline int printUsage(const char* usage) {
    std::fputs(usage, stdout);
    return 0;
}

// `problem` may be empty when the usage says enough.
inline int usageError(const char* tool, const std::string& problem, const char* usage) {
    if (!problem.empty()) std::fprintf(stderr, "%s: %s\n", tool, problem.c_str());
    std::fputs(usage, stderr);
    return usageExitStatus;
}

}  // namespace sorven::tools
