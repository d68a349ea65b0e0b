// The one look of the whole application: the toolkit's Fusion style under
// a dark palette made of the named colours, set on the application once,
// before any window, so that every window, menu, the toolkit's own dialogs
// (the file dialog among them), lists and scroll bars are drawn alike,
// whatever the desktop's theme. Views set only what differs from it.
//
// GUI thread only; the QApplication must exist.
#pragma once

#include <QPalette>

namespace sorven {

struct ApplicationLook {
    // Sets the style and the palette on the application.
    static void apply();
    // The palette `apply` sets.
    static QPalette palette();
};

}  // namespace sorven
