// The timeline band's images by asset name (playback, loop and record
// buttons); an unknown name gives no image.
#pragma once

#include <QIcon>

namespace sorven::timelineui {

QIcon timelineIcon(const char* name);

}  // namespace sorven::timelineui
