// Told after each evaluation of the calendar events that had events to look
// at, with the list as it now stands (its first event is the meeting that
// matters now). Called on the main loop, in registration order.
#pragma once

#include <vector>

#include "kit/account/Event.h"
#include "kit/core/ClassObserver.h"

namespace sorven {

class CalendarEventsChanges : public ClassObserver {
public:
    virtual void calendarEventsDidChange(const std::vector<Event>& events) = 0;
};

}  // namespace sorven
