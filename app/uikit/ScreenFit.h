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
// A maximized or full-screen window is left as it is. A window that has
// no place yet (never moved, never shown) is only resized: its place is
// the window manager's to choose.
int growOnScreen(QWidget* window, int growth);

// A window partly off its screen is brought back on it.
inline void keepOnScreen(QWidget* window) { growOnScreen(window, 0); }

// A window the user has put nowhere yet, before it first shows: sized so
// that it and a window manager's frame fit its screen's available area.
// No position is set, so none is claimed for the user.
void sizeForScreen(QWidget* window);

// The same window once it is on the screen: where no window manager framed
// and placed it, it is centred on the available area; where one did, its
// frame is only kept on the area.
void settleFirstPlace(QWidget* window);

// Shows a window of the application's own over `host`: centred over it,
// fitted to the screen's available area and clear of the application's
// other open windows where there is room. A window already showing is
// only raised, where the user left it.
void showOver(QWidget* window, QWidget* host);

}  // namespace sorven
