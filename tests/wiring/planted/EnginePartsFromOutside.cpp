// Code outside the engine that reaches one of its parts, the machine's
// devices and screens or the project context on its own, instead of being
// handed them: with PLANTED defined, each marked line must not compile.
#include "kit/live/capture/CaptureDeviceBrowser.h"
#include "kit/live/screen/DisplaysAndWindowsBrowser.h"
#include "kit/scenes/CaptureDeviceBrowsing.h"
#include "kit/scenes/DisplaysAndWindowsBrowsing.h"
#include "kit/timeline/ProjectContext.h"
#include "kit/timeline/TimelineManager.h"
#include "kit/timeline/recording/RecordingManager.h"

namespace sorven {

void reachOnItsOwn() {
#ifdef PLANTED
    (void)TimelineManager::shared().currentTimeline();     // refused
    (void)RecordingManager::shared().isRecording();        // refused
    (void)CaptureDeviceBrowser::shared().videoInputs();    // refused
    (void)DisplaysAndWindowsBrowser::shared().displays();  // refused
    CaptureDeviceBrowsing::setShared(nullptr);             // refused
    (void)DisplaysAndWindowsBrowsing::shared();            // refused
    (void)ProjectContext::current();                       // refused
#endif
}

}  // namespace sorven
