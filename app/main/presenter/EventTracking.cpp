#include "app/main/presenter/EventTracking.h"

namespace sorven::mainscreen {

EventTracking& EventTracking::shared() {
    static auto* tracking = new EventTracking();
    return *tracking;
}

void EventTracking::setup(std::shared_ptr<AnalyticsClient> client, std::function<void()> flush) {
    std::lock_guard lock(mutex_);
    client_ = std::move(client);
    flush_ = std::move(flush);
}

void EventTracking::track(const std::string& event, const std::optional<AnalyticsProperties>& properties) {
    std::shared_ptr<AnalyticsClient> client;
    {
        std::lock_guard lock(mutex_);
        client = client_;
    }
    if (client) client->track(event, properties);
}

void EventTracking::flush() {
    std::function<void()> flush;
    {
        std::lock_guard lock(mutex_);
        flush = flush_;
    }
    if (flush) flush();
}

}  // namespace sorven::mainscreen
