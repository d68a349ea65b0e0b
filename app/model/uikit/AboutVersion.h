// The version line of the About window, from the build's short version and
// build number: "Version 1.2 (345)".
#pragma once

#include <string>
#include <string_view>

namespace sorven {

struct AboutVersion {
    static std::string line(std::string_view version, std::string_view build);
    // The line of this build (BuildInfo).
    static std::string current();
};

}  // namespace sorven
