// What the browser saw of the X server at one refresh (the displays and the
// on-screen windows, as plain values), and the one display or window handed
// to a screen capture session together with its source value. Values;
// copies are independent; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/core/helpers/WindowRecord.h"

namespace sorven {

struct ShareableDisplay {
    std::uint32_t displayID = 0;
    // In pixels, in root-window coordinates.
    WindowRecord::Rect frame;
    // What people call it (the RandR monitor's name); empty when unknown.
    std::string name;
    friend bool operator==(const ShareableDisplay&, const ShareableDisplay&) = default;
};

struct ShareableWindow {
    std::uint32_t windowID = 0;
    std::optional<std::string> title;  // absent when the window has none
    WindowRecord::Rect frame;
    std::int64_t windowLayer = 0;
    bool isOnScreen = false;
    // The owning program's name, absent when the window names none.
    std::optional<std::string> owningApplication;
    std::optional<std::int64_t> ownerPID;
    friend bool operator==(const ShareableWindow&, const ShareableWindow&) = default;
};

struct ShareableContentSnapshot {
    std::vector<ShareableDisplay> displays;
    std::vector<ShareableWindow> windows;
};

// The display or window a session is switched to.
using ShareableContent = std::variant<ShareableDisplay, ShareableWindow>;

// The window as a window-list record: frame, layer, title, number, owner.
WindowRecord makeCGWindow(const ShareableWindow& window);

}  // namespace sorven
