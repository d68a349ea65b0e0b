// A calendar event of the signed-in user as the account service hands it
// out (GET "calendar/resync" answers a JSON array of them), with the links
// to join the meeting and the two ends of the event.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorven {

struct CallUrl {
    std::optional<std::string> name;
    std::optional<std::string> url;
    std::optional<std::string> iconUrl;  // JSON key "icon"

    static CallUrl decode(const nlohmann::json& json, const std::string& path);
    nlohmann::json toJson() const;
};

struct EventMetadata {
    std::vector<CallUrl> callUrls;
    std::string readableTime;

    static EventMetadata decode(const nlohmann::json& json, const std::string& path);
    nlohmann::json toJson() const;
};

// One end of an event: an all-day date or a moment with its offset.
struct DateTimezone {
    using Date = std::chrono::system_clock::time_point;

    std::optional<std::string> date;      // "yyyy-MM-dd"
    std::optional<std::string> dateTime;  // "yyyy-MM-dd'T'HH:mm:ssZ"
    std::optional<std::string> timezone;  // JSON key "timeZone"; not used

    // The moment this end stands for: local midnight of `date`, else
    // `dateTime`, else (or when the text present does not parse) `now`.
    Date resolvedDate(Date now) const;

    // "yyyy-MM-dd" as local midnight (the TZ zone).
    static std::optional<Date> parseDay(std::string_view text);
    // "yyyy-MM-ddTHH:mm:ss" followed by "Z", "+hhmm" or "+hh:mm" (or "-").
    static std::optional<Date> parseDateTime(std::string_view text);

    static DateTimezone decode(const nlohmann::json& json, const std::string& path);
    nlohmann::json toJson() const;
};

struct Event {
    using Metadata = EventMetadata;

    std::string summary;
    Metadata metadata;
    std::string id;
    DateTimezone start;
    DateTimezone end;

    static Event decode(const nlohmann::json& json, const std::string& path);
    nlohmann::json toJson() const;
};

}  // namespace sorven
