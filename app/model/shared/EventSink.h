// Where the main screen's analytics events go: a named event with flat
// properties, or with none at all, which is not the same as an empty
// dictionary. The application's sink is EventTracking.
//
// Called on the main loop; an implementation queues and uploads on its own.
#pragma once

#include <optional>
#include <string>

#include "kit/account/AnalyticsClient.h"

namespace sorven {

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void track(const std::string& event, const std::optional<AnalyticsProperties>& properties) = 0;
};

}  // namespace sorven
