/*
 * Filters log records by source file name, converts the matching ones to entries and passes each
 * entry to the appenders still registered. The list holds weak references, so the token returned
 * by add alone decides how long an appender stays.
 */
#include "app/streamui/model/StreamLogTap.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace sorven::streamui {

bool StreamLogTap::isBroadcasterSource(std::string_view fileName) {
    static constexpr std::array<std::string_view, 2> exact{"Broadcaster.cpp", "SecretMasking.cpp"};
    return fileName.starts_with("Rtmp") || std::find(exact.begin(), exact.end(), fileName) != exact.end();
}

std::shared_ptr<void> StreamLogTap::add(Appender appender) {
    auto registration = std::make_shared<Registration>(Registration{std::move(appender)});
    MutexLock lock(mutex_);
    // Released registrations are removed only here; record merely skips them.
    std::erase_if(registrations_, [](const auto& weak) { return weak.expired(); });
    registrations_.push_back(registration);
    return registration;
}

void StreamLogTap::record(const LogRecord& record) {
    if (!isBroadcasterSource(record.source)) return;
    StreamLogEntry entry;
    entry.level = streamLogLevel(record.level);
    entry.file = record.source;
    // A missing or unparsable "line" leaves the entry's line at 0.
    if (const auto line = record.metadata.find("line"); line != record.metadata.end())
        std::from_chars(line->second.data(), line->second.data() + line->second.size(), entry.line);
    if (const auto function = record.metadata.find("function"); function != record.metadata.end())
        entry.function = function->second;
    entry.message = record.message;
    // The parameter hides the method's name, hence the explicit this.
    this->record(entry);
}

void StreamLogTap::record(const StreamLogEntry& entry) {
    // These strong references keep each appender alive through its call, even if its token is
    // released meanwhile.
    std::vector<std::shared_ptr<Registration>> live;
    {
        MutexLock lock(mutex_);
        for (const auto& weak : registrations_)
            if (auto registration = weak.lock()) live.push_back(std::move(registration));
    }
    // Outside the lock: an appender may register or release one itself.
    for (const auto& registration : live) registration->appender(entry);
}

}  // namespace sorven::streamui
