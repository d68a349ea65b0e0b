// One tile of the screen-share drawer, and the drawer's sections: "No
// screen" first, then the displays, then the windows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/media/SampleBuffer.h"
#include "kit/platform/reactive/AnyPublisher.h"
#include "kit/scenes/ScreenCaptureSessionInputType.h"

namespace sorven::editors {

struct WindowsOrDisplayItem {
    std::string label;
    ScreenCaptureSessionInputType source;
    // Live pictures of the source; none for "No screen" and a missing source.
    std::optional<AnyPublisher<SampleBuffer>> sampleBufferPublisher;
};

using ScreenShareSections = std::vector<std::vector<WindowsOrDisplayItem>>;

}  // namespace sorven::editors
