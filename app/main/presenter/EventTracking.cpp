/*
 * Keeps the analytics client, the flush function and the screen view switch under one mutex and
 * passes events on. Each call copies what it needs under the lock and uses it after release, so a
 * slow client does not block other threads and one that calls back in cannot deadlock. Without a
 * client, events are dropped.
 */
#include "app/main/presenter/EventTracking.h"

namespace sorven::mainscreen {

void EventTracking::setup(std::shared_ptr<AnalyticsClient> client, std::function<void()> flush) {
    setup(std::move(client), std::move(flush), Configuration{});
}

void EventTracking::setup(std::shared_ptr<AnalyticsClient> client, std::function<void()> flush,
                          Configuration configuration) {
    {
        MutexLock lock(mutex_);
        // Copied, not moved, because the lifecycle events below still use the client.
        client_ = client;
        flush_ = std::move(flush);
        recordScreenViews_ = configuration.recordScreenViews;
    }
    if (!client || !configuration.trackApplicationLifecycleEvents) return;
    const auto& version = configuration.version;
    const auto& last = configuration.lastLaunchedVersion;
    // No last version, or an empty one, counts as an install. Going from "1.0" to "1.1" sends
    // updated and then opened; an unchanged version sends opened alone.
    if (!last || last->empty())
        client->track(applicationInstalled, AnalyticsProperties{{"version", version}});
    else if (*last != version)
        client->track(applicationUpdated, AnalyticsProperties{{"version", version}, {"previous_version", *last}});
    client->track(applicationOpened, AnalyticsProperties{{"version", version}, {"from_background", false}});
}

void EventTracking::track(const std::string& event, const std::optional<AnalyticsProperties>& properties) {
    std::shared_ptr<AnalyticsClient> client;
    {
        MutexLock lock(mutex_);
        client = client_;
    }
    if (client) client->track(event, properties);
}

void EventTracking::screen(const std::string& name) {
    std::shared_ptr<AnalyticsClient> client;
    {
        MutexLock lock(mutex_);
        // With screen views switched off the local client stays null, so the call ends without
        // sending.
        if (recordScreenViews_) client = client_;
    }
    if (client) client->screen(name, std::nullopt);
}

void EventTracking::flush() {
    // This local hides the method of the same name, so the call below runs the stored function and
    // does not recurse.
    std::function<void()> flush;
    {
        MutexLock lock(mutex_);
        flush = flush_;
    }
    if (flush) flush();
}

}  // namespace sorven::mainscreen
