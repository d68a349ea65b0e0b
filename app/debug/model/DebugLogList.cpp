/*
 * Decides whether a message counts up the newest entry or becomes a new one.
 */
#include "app/debug/model/DebugLogList.h"

namespace sorven::debugwindow {

DebugLogList::Change DebugLogList::add(std::string message) {
    // A, A, B, A gives three entries, counted 2, 1, 1.
    if (repeats(message)) {
        ++entries_.back().count;
        return Change::counted;
    }
    if (isFull()) dropOldest();
    entries_.push_back({std::move(message), 1});
    return Change::appended;
}

}  // namespace sorven::debugwindow
