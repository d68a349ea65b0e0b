// What the clip timeline tells the main presenter: the progress of an
// export moved to the background (0...100), and that a clip now shows
// another scene's recording. Main loop.
#pragma once

#include <string>

#include "kit/timeline/Clip.h"

namespace sorven::mainscreen {

class TimelineDelegate {
public:
    virtual ~TimelineDelegate() = default;
    virtual void exportProgressChanged(double percent) = 0;
    virtual void clipSourceChanged(const ClipPtr& clip, const std::string& from, const std::string& to) = 0;
};

}  // namespace sorven::mainscreen
