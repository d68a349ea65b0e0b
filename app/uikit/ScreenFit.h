// A top-level window kept inside its screen's available area, its title bar
// included where the window manager has told its size (WindowPlacement's
// rules on a real window).
//
// GUI thread only.
#pragma once

class QWidget;

namespace sorven {

// Changes the window's height by `growth` at the bottom, moving the window
// up where it would leave its screen and cutting it back (never below its
// minimum size) where it is taller than the screen. Returns the change of
// height made, which is less than `growth` when the screen had no room.
// A maximized or full-screen window is left as it is.
int growOnScreen(QWidget* window, int growth);

// A window partly off its screen is brought back on it.
inline void keepOnScreen(QWidget* window) { growOnScreen(window, 0); }

}  // namespace sorven
