// The canvas's toolbar buttons as the end-to-end tests reach them: they
// show while the pointer rests on the canvas, are found by their
// accessible names ("Camera", "Screen", "Image", "Text", "Filters"), and
// a click on one opens its panel, which the application logs ("Canvas
// panel opened: viewOverlayCamera").
//
// A target using this defines SORVEN_ACCESSIBLE_HELPER (AccessibleApplication.h).
#pragma once

#include <QPoint>
#include <chrono>
#include <cstddef>
#include <string>

#include "app/support/AccessibleApplication.h"
#include "app/support/HangDeadline.h"
#include "support/TestSupport.h"
#include "tools/ToolProcess.h"

namespace sorven::test {

// How many of the application's lines of standard error hold `text`.
inline std::size_t linesWith(const ToolProcess& app, const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : app.errorLines()) n += line.find(text) != std::string::npos;
    return n;
}

// Clicks the toolbar button `button`, shown while the pointer rests at
// `onCanvas`, until the application logs that `panel` opened; false when it
// never does. A click that reached the toolbar while it was still coming in
// can be lost, so the button is clicked again while it still shows.
inline bool openCanvasPanel(const AccessibleApplication& widgets, const ToolProcess& app, QPoint onCanvas,
                            const std::string& button, const std::string& panel) {
    const std::string opened = "Canvas panel opened: " + panel;
    const std::size_t before = linesWith(app, opened);
    const auto isOpen = [&] { return linesWith(app, opened) > before; };
    return eventually(
        [&] {
            if (isOpen()) return true;
            // The toolbar hides while a panel is open: once the button is
            // gone the click was taken, and the log line is only waited for.
            const auto found = widgets.hoverUntilShowing(onCanvas, {button, "push button"}, std::chrono::seconds(20));
            if (found) AccessibleApplication::clickAt(found->centre());
            return eventually(isOpen, std::chrono::seconds(10));
        },
        kHangDeadline);
}

}  // namespace sorven::test
