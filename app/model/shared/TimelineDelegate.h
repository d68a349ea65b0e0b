// What the clip timeline tells the main presenter: that an export moved to
// the background, its progress there (0...100) and its end, and that a clip
// now shows another scene's recording. Main loop.
#pragma once

#include <string>

#include "kit/timeline/Clip.h"

namespace sorven {

class TimelineDelegate {
public:
    virtual ~TimelineDelegate() = default;
    virtual void exportProgressChanged(double percent) = 0;
    virtual void exportMovedToBackground() {}
    virtual void exportEnded() {}
    virtual void clipSourceChanged(const ClipPtr& clip, const std::string& from, const std::string& to) = 0;
};

}  // namespace sorven
