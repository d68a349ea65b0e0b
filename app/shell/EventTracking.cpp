/*
 * Passes event names to the installed client and flush requests to the installed function, each
 * dropped while its target is empty.
 */
#include "app/shell/EventTracking.h"

#include "kit/account/AuthenticationHelper.h"

namespace sorven::shell {

EventTracking& EventTracking::shared() {
    static auto* tracking = new EventTracking();
    return *tracking;
}

void EventTracking::setup(std::shared_ptr<AnalyticsClient> client, std::function<void()> flush) {
    client_ = std::move(client);
    flush_ = std::move(flush);
    // A null client clears client_ here but leaves the sign-in state's client unchanged.
    if (client_) AuthenticationHelper::shared().setAnalyticsClient(client_);
}

void EventTracking::track(const std::string& event) {
    if (client_) client_->track(event, std::nullopt);
}

void EventTracking::flush() {
    if (flush_) flush_();
}

}  // namespace sorven::shell
