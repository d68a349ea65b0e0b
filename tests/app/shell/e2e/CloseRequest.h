// Asks an X window to close as a window manager's close button does: the
// WM_DELETE_WINDOW message of the window-manager protocols, sent to the
// window on the display of DISPLAY. The test X server has no window manager
// to send it. False when the display or the window cannot be reached.
#pragma once

#include <string>

namespace sorven::test {

bool askWindowToClose(const std::string& window);

}  // namespace sorven::test
