// The kit's icon catalogue (resources/uikit.qrc): small SVG icons looked up
// by name, as the toasts and tooltips name them ("Icon-Toast-Camera",
// "icon_usb"). A name the catalogue does not hold gives a null icon.
#pragma once

#include <QIcon>
#include <QString>

namespace sorven {

QIcon kitIcon(const QString& name);

}  // namespace sorven
