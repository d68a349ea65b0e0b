// The canvas controls' icons (resources/canvas.qrc), by asset name
// ("Icon-AutoFraming-Left"). A name the catalogue lacks gives a null icon.
#pragma once

#include <QIcon>
#include <string_view>

namespace sorven {

QIcon canvasIcon(std::string_view name);

}  // namespace sorven
