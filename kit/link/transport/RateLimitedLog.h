// Warnings about what peers do (refused links, dropped links) are worth
// seeing for every peer, but a peer that repeats itself thousands of times a
// second must not flood the log or the hosted log service. One line per key
// (the peer's address) per interval goes out; what was held back in between
// is counted and reported with the next line for that key. Only so many keys
// are remembered at once, the oldest forgotten first.
//
// Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>

#include "kit/platform/Clock.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/SourceLocation.h"

namespace sorven {

class RateLimitedLog {
public:
    static constexpr Duration defaultInterval = std::chrono::seconds(10);
    static constexpr std::size_t defaultMaximumKeys = 256;

    // `clock` must outlive the log.
    explicit RateLimitedLog(const Clock& clock, Duration interval = defaultInterval,
                            std::size_t maximumKeys = defaultMaximumKeys)
        : interval_(interval), maximumKeys_(maximumKeys), clock_(clock) {}

    // Logs `message` as a warning unless a line for `key` went out less than
    // an interval ago; returns whether it did.
    bool warning(const std::string& key, const std::string& message,
                 const SourceLocation& where = SourceLocation::current());

    // The decision alone: the text to log for `message` now ("... (3 more
    // since)"), or nothing when it is held back.
    std::optional<std::string> admit(const std::string& key, const std::string& message);

private:
    struct Entry {
        Instant last;
        std::uint64_t heldBack = 0;
        std::list<std::string>::iterator age;
    };

    const Duration interval_;
    const std::size_t maximumKeys_;
    const Clock& clock_;
    Mutex mutex_;
    std::map<std::string, Entry> entries_ SORVEN_GUARDED_BY(mutex_);
    std::list<std::string> ages_ SORVEN_GUARDED_BY(mutex_);  // keys, oldest line first
};

}  // namespace sorven
