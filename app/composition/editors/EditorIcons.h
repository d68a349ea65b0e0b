// The editors' own slider icons by asset name, falling back on the canvas
// controls' catalogue. A name neither holds gives a null icon. GUI thread.
#pragma once

#include <QIcon>
#include <string_view>

namespace sorven::editors {

QIcon editorIcon(std::string_view name);

}  // namespace sorven::editors
