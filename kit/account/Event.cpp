/*
 * Converts calendar events between JSON and records, and turns the date texts of an event's two
 * ends into moments. Decoding runs from Event down through its nested records; each level reads
 * its keys through a JsonObjectReader, whose exception abandons the whole event. Date texts are
 * stored as they came and are parsed only in resolvedDate, so a malformed date does not fail
 * decoding. Both parsers share readDay for the calendar checks, then part: a bare day goes through
 * LocalCalendar, a date-time through UTC and its own offset.
 */
#include "kit/account/Event.h"

#include <ctime>

#include "kit/account/JsonReading.h"
#include "kit/core/helpers/LocalCalendar.h"

namespace sorven {

namespace {

// Reads exactly `width` digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t width) {
    // Tested before any character is read, so callers may pass a text that is too short and simply
    // get nothing.
    if (at + width > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must already be 1 to 12, since it indexes the table; readDay tests it first in the same
// condition.
int daysIn(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

struct Day {
    int year, month, day;
};

constexpr int kFirstYear = 1900;
constexpr int kLastYear = 2200;

std::optional<Day> readDay(std::string_view text) {
    auto y = digits(text, 0, 4);
    auto m = digits(text, 5, 2);
    auto d = digits(text, 8, 2);
    // The separators are read last on purpose: `d` has a value only if the text holds at least 10
    // characters, which makes indexes 4 and 7 valid.
    if (!y || !m || !d || text[4] != '-' || text[7] != '-') return std::nullopt;
    // Moments are nanosecond counts since 1970, which end in 2262.
    if (*y < kFirstYear || *y > kLastYear) return std::nullopt;
    // Real month lengths apply: "2023-02-29" is refused, while "2024-02-29" passes because 2024 is
    // a leap year.
    if (*m < 1 || *m > 12 || *d < 1 || *d > daysIn(*y, *m)) return std::nullopt;
    return Day{*y, *m, *d};
}

}  // namespace

std::optional<DateTimezone::Date> DateTimezone::parseDay(std::string_view text) {
    // readDay looks at the first 10 characters only, so the exact length is what refuses trailing
    // text here.
    if (text.size() != 10) return std::nullopt;
    auto day = readDay(text);
    if (!day) return std::nullopt;
    return LocalCalendar::startOfDay(day->year, day->month, day->day);
}

std::optional<DateTimezone::Date> DateTimezone::parseDateTime(std::string_view text) {
    // The shortest accepted form, "2024-03-10T09:30:00Z", has 20 characters. This length also
    // makes the fixed indexes and the substr(19) below valid.
    if (text.size() < 20 || text[10] != 'T' || text[13] != ':' || text[16] != ':') return std::nullopt;
    auto day = readDay(text.substr(0, 10));
    auto hh = digits(text, 11, 2);
    auto mm = digits(text, 14, 2);
    auto ss = digits(text, 17, 2);
    if (!day || !hh || !mm || !ss || *hh > 23 || *mm > 59 || *ss > 59) return std::nullopt;
    const std::string_view zone = text.substr(19);
    int offsetSeconds = 0;
    // Everything after the seconds must be the zone, so fractional seconds such as ".250Z" are
    // refused here.
    if (zone != "Z") {
        if (zone.empty() || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
        // Both stay empty when the zone has neither accepted shape, and the check below then
        // refuses the text.
        std::optional<int> zh, zm;
        if (zone.size() == 5) {
            zh = digits(zone, 1, 2);
            zm = digits(zone, 3, 2);
        } else if (zone.size() == 6 && zone[3] == ':') {
            zh = digits(zone, 1, 2);
            zm = digits(zone, 4, 2);
        }
        if (!zh || !zm || *zh > 23 || *zm > 59) return std::nullopt;
        offsetSeconds = (*zh * 3600 + *zm * 60) * (zone[0] == '-' ? -1 : 1);
    }
    // The fields hold the wall-clock time as written, and timegm reads them as UTC whatever the TZ
    // zone is. std::tm counts years from 1900 and months from 0.
    std::tm fields{};
    fields.tm_year = day->year - 1900;
    fields.tm_mon = day->month - 1;
    fields.tm_mday = day->day;
    fields.tm_hour = *hh;
    fields.tm_min = *mm;
    fields.tm_sec = *ss;
    const std::time_t utc = timegm(&fields);
    // Local time is UTC plus the offset, so the offset is taken off: "09:30:00+05:30" has an
    // offset of 19800 seconds and gives 04:00:00 UTC.
    return Date(std::chrono::seconds(utc - offsetSeconds));
}

DateTimezone::Date DateTimezone::resolvedDate(Date now) const {
    // `date` wins whenever it is present: if it does not parse, the answer is `now` and `dateTime`
    // is not tried.
    if (date) return parseDay(*date).value_or(now);
    if (dateTime) return parseDateTime(*dateTime).value_or(now);
    return now;
}

DateTimezone DateTimezone::decode(const nlohmann::json& json, const std::string& path) {
    JsonObjectReader r(json, path);
    return {r.optionalString("date"), r.optionalString("dateTime"), r.optionalString("timeZone")};
}

nlohmann::json DateTimezone::toJson() const {
    // Starts as an object, not a null value, so that a record with no fields set is written as {}
    // and can be decoded again.
    nlohmann::json j = nlohmann::json::object();
    if (date) j["date"] = *date;
    if (dateTime) j["dateTime"] = *dateTime;
    if (timezone) j["timeZone"] = *timezone;
    return j;
}

CallUrl CallUrl::decode(const nlohmann::json& json, const std::string& path) {
    JsonObjectReader r(json, path);
    return {r.optionalString("name"), r.optionalURL("url"), r.optionalURL("icon")};
}

nlohmann::json CallUrl::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    if (name) j["name"] = *name;
    if (url) j["url"] = *url;
    if (iconUrl) j["icon"] = *iconUrl;
    return j;
}

EventMetadata EventMetadata::decode(const nlohmann::json& json, const std::string& path) {
    JsonObjectReader r(json, path);
    EventMetadata m;
    m.callUrls = r.requiredArray<CallUrl>("callUrls");
    m.readableTime = r.requiredString("readableTime");
    return m;
}

nlohmann::json EventMetadata::toJson() const {
    // Made an array up front so that an event without links writes [], which requiredArray
    // accepts, and not null, which it refuses.
    nlohmann::json urls = nlohmann::json::array();
    for (const auto& u : callUrls) urls.push_back(u.toJson());
    return {{"callUrls", urls}, {"readableTime", readableTime}};
}

Event Event::decode(const nlohmann::json& json, const std::string& path) {
    JsonObjectReader r(json, path);
    Event e;
    e.summary = r.requiredString("summary");
    e.metadata = r.requiredRecord<EventMetadata>("metadata");
    e.id = r.requiredString("id");
    e.start = r.requiredRecord<DateTimezone>("start");
    e.end = r.requiredRecord<DateTimezone>("end");
    return e;
}

nlohmann::json Event::toJson() const {
    return {{"summary", summary},
            {"metadata", metadata.toJson()},
            {"id", id},
            {"start", start.toJson()},
            {"end", end.toJson()}};
}

}  // namespace sorven
