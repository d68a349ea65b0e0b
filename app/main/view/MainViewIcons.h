// The main view's and the main window's images by asset name: the canvas
// kit's, the UI kit's, then the window's own; an unknown name gives no image.
#pragma once

#include <QIcon>

namespace sorven::mainscreen {

QIcon mainViewIcon(const char* name);

}  // namespace sorven::mainscreen
