// An X screen of the test's own with a window manager (openbox) managing it
// and an accessibility bus, for the application a test starts next: how a
// user's desktop meets the application's windows and dialogs, where a bare
// X server would hide a fault of placement or of the keyboard's focus.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "app/support/AccessibleApplication.h"
#include "support/PrivateXDisplay.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven::test {

// This process and what it starts use `name` as their X display while this
// lives: the xdotool and import commands, the tray host and the application.
class DisplayInUse {
public:
    explicit DisplayInUse(const std::string& name) {
        if (const char* current = std::getenv("DISPLAY")) before_ = current;
        ::setenv("DISPLAY", name.c_str(), 1);
    }
    ~DisplayInUse() {
        if (before_.empty())
            ::unsetenv("DISPLAY");
        else
            ::setenv("DISPLAY", before_.c_str(), 1);
    }
    DisplayInUse(const DisplayInUse&) = delete;
    DisplayInUse& operator=(const DisplayInUse&) = delete;

private:
    std::string before_;
};

// openbox on the display in use, once it manages the screen; what it keeps
// goes into a folder of the test's own.
class WindowManager {
public:
    WindowManager()
        : process_("/usr/bin/openbox", {"--sm-disable"},
                   {{"HOME", home_.path().string()},
                    {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                    {"XDG_CACHE_HOME", (home_.path() / "cache").string()}}) {
        running_ = eventually(
            [] {
                return shellOutput("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
                       std::string::npos;
            },
            kHangDeadline);
    }
    bool running() const { return running_; }

private:
    TempDir home_;
    ToolProcess process_;
    bool running_ = false;
};

// A screen of the test's own of `size` ("1280x720"), openbox managing it,
// and an accessibility bus, for the application started next.
struct ManagedScreen {
    explicit ManagedScreen(const std::string& size) : display(size + "x24"), use(display.name()) {}
    // What did not come up, or nothing.
    std::optional<std::string> missing() const {
        if (display.name().empty()) return "no X server of the test's own";
        if (!manager.running()) return "openbox did not start";
        if (!widgets.available()) return "no accessibility bus";
        return std::nullopt;
    }

    PrivateXDisplay display;
    DisplayInUse use;
    WindowManager manager;
    AccessibleApplication widgets;
};

}  // namespace sorven::test
