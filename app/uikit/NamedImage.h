// The application's images by asset name ("Icon-Ellipsis-Vertical"), read
// from the shipped resource folder (share/sorven/<name>.png). A name without
// a file gives an empty icon, which draws nothing.
#pragma once

#include <QIcon>
#include <string>

namespace sorven {

QIcon namedIcon(const std::string& name);

}  // namespace sorven
