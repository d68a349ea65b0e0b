// Helpers of the tests that drive the real application under the test X
// server: quoting for the shell, a window's geometry and the first visible
// window whose title matches, as xdotool reports them.
#pragma once

#include <optional>
#include <regex>
#include <string>

#include "support/TestSupport.h"

namespace sorven::test {

inline std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
};

inline WindowGeometry windowGeometry(const std::string& window) {
    const auto text = shellOutput("xdotool getwindowgeometry --shell " + window + " 2>/dev/null");
    auto field = [&](const char* name) {
        std::smatch m;
        return std::regex_search(text, m, std::regex(std::string(name) + "=(-?\\d+)")) ? std::stoi(m[1]) : 0;
    };
    return {field("X"), field("Y"), field("WIDTH"), field("HEIGHT")};
}

inline std::optional<std::string> waitForVisibleWindow(const std::string& titleRegex, Duration timeout) {
    std::optional<std::string> found;
    eventually(
        [&] {
            const auto ids =
                shellOutput("xdotool search --onlyvisible --name " + shellQuoted(titleRegex) + " 2>/dev/null");
            if (ids.empty()) return false;
            found = ids.substr(0, ids.find('\n'));
            return true;
        },
        timeout);
    return found;
}

}  // namespace sorven::test
