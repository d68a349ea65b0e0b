// Version and build number of this build, reported with every hosted log
// record and in the diagnostics report.
#pragma once

#include <string>

namespace sorven {

struct BuildInfo {
    static std::string version();      // "CFBundleShortVersionString" on the original platform
    static std::string buildNumber();  // "CFBundleVersion"
};

}  // namespace sorven
