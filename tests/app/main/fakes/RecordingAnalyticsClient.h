// An analytics client that keeps every event, screen view and
// identification it is given, properties exactly as handed over (none stays none).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kit/account/AnalyticsClient.h"

namespace sorven::mainscreen {

// Each recording call appends to its own list under one shared mutex, and the readers return
// copies taken under the same lock, so a test can read while another thread is still tracking.
// Flushes go into the event list as a marker, which keeps their place among the tracked events.
class RecordingAnalyticsClient final : public AnalyticsClient {
public:
    struct Event {
        std::string name;
        std::optional<AnalyticsProperties> properties;
    };

    void track(const std::string& event, const std::optional<AnalyticsProperties>& properties) override {
        std::lock_guard lock(mutex_);
        events_.push_back({event, properties});
    }
    void identify(const std::string& userID, const AnalyticsProperties&) override {
        std::lock_guard lock(mutex_);
        identified_.push_back(userID);
    }
    void screen(const std::string& name, const std::optional<AnalyticsProperties>&) override {
        std::lock_guard lock(mutex_);
        screens_.push_back(name);
    }
    void flush() {
        std::lock_guard lock(mutex_);
        // Tracking "a", flushing and tracking "b" makes names() return "a", "<flush>", "b".
        events_.push_back({"<flush>", std::nullopt});
    }

    std::vector<Event> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        // No lock is taken here because events() takes it: mutex_ is not recursive, so holding it
        // across this call would lock it twice.
        for (const auto& event : events()) names.push_back(event.name);
        return names;
    }
    std::vector<std::string> screens() const {
        std::lock_guard lock(mutex_);
        return screens_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        // Flush markers go with the events; screens and identifications stay.
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::string> identified_;
    std::vector<std::string> screens_;
};

}  // namespace sorven::mainscreen
