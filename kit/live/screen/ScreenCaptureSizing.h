// The screens as the capture inputs see them for sizing: each screen's frame
// and backing scale factor. X11 pictures are already in pixels, so the list
// is empty and every size is taken at scale 1. Any thread.
#pragma once

#include <vector>

#include "kit/core/Size.h"
#include "kit/core/helpers/WindowRecord.h"
#include "kit/live/screen/ShareableContent.h"

namespace sorven {

struct ScreenInfo {
    WindowRecord::Rect frame;
    double backingScaleFactor = 1;
};

class ScreenCaptureSizing {
public:
    static std::vector<ScreenInfo> screens();

    // The pixel size a stream of this content is configured to: a window's
    // frame times the scale of the first screen holding its origin, each
    // side truncated; a display's frame times the whole part of the scale
    // of the first screen meeting it. Scale 1 when no screen matches.
    static Size<int> outputSize(const ShareableContent& content, const std::vector<ScreenInfo>& screens);
};

}  // namespace sorven
