// One state of the screen sources as the capture-session manager follows
// it: the browser's content (absent without a reachable X server or before
// the first refresh) with the current project's scenes, and the test that
// tells a snapshot that changes nothing the manager acts on.
//
// A new snapshot is a duplicate of the previous one when
// - every window of the new content has a window of the same number in the
//   previous content with the same width, height and title (windows that
//   only vanished, and moves, do not count);
// - the displays are equal, position by position (both contents absent
//   counts as equal, one absent as different);
// - the scene lists have the same scene ids in the same order (changes
//   inside the scenes do not count).
// Plain values; any thread.
#pragma once

#include "kit/live/screen/DisplaysAndWindowsBrowser.h"
#include "kit/live/sessions/LiveTimeline.h"

namespace sorven {

struct ScreenSnapshot {
    DisplaysAndWindowsBrowser::Content content;
    SceneList scenes;

    static bool isDuplicate(const ScreenSnapshot& previous, const ScreenSnapshot& next);
};

}  // namespace sorven
