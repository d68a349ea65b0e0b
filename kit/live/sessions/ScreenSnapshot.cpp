/*
 * Compares two snapshots of the screen sources. Absent content is first reduced to a null pointer,
 * then windows, displays and scenes are checked in that order, ending at the first difference. The
 * checks rely on one another, as the window check alone lets some changes through.
 */
#include "kit/live/sessions/ScreenSnapshot.h"

#include <algorithm>

namespace sorven {

namespace {

const ShareableContentSnapshot* contentOf(const ScreenSnapshot& snapshot) {
    return snapshot.content && *snapshot.content ? snapshot.content->get() : nullptr;
}

bool windowsUnchanged(const ShareableContentSnapshot* previous, const ShareableContentSnapshot* next) {
    // Lost content passes here and is caught by displaysUnchanged.
    if (!next) return true;
    // Looks only from new to old: going from windows 1 and 2 to 1 is unchanged, from 1 to 1 and 2
    // is not.
    for (const auto& window : next->windows) {
        if (!previous) return false;
        const auto& before = previous->windows;
        auto match = std::find_if(before.begin(), before.end(),
                                  [&](const ShareableWindow& w) { return w.windowID == window.windowID; });
        if (match == before.end()) return false;
        if (match->frame.width != window.frame.width || match->frame.height != window.frame.height) return false;
        if (match->title != window.title) return false;
    }
    return true;
}

bool displaysUnchanged(const ShareableContentSnapshot* previous, const ShareableContentSnapshot* next) {
    if (!previous || !next) return !previous && !next;
    return previous->displays == next->displays;
}

bool sceneIdsUnchanged(const SceneList& previous, const SceneList& next) {
    // With both ends given, lists of different length are unequal; a null scene equals only
    // another null.
    return std::equal(previous.begin(), previous.end(), next.begin(), next.end(),
                      [](const auto& a, const auto& b) { return a && b ? *a == *b : a == b; });
}

}  // namespace

bool ScreenSnapshot::isDuplicate(const ScreenSnapshot& previous, const ScreenSnapshot& next) {
    const auto* before = contentOf(previous);
    const auto* after = contentOf(next);
    return windowsUnchanged(before, after) && displaysUnchanged(before, after) &&
           sceneIdsUnchanged(previous.scenes, next.scenes);
}

}  // namespace sorven
