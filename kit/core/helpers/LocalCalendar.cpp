/*
 * Converts between time points and local calendar fields through the C library. Dates are split
 * with localtime_r, day numbers are shifted as plain integers, and mktime turns the result back
 * into a midnight, normalising whatever falls out of range. Month names take a separate path
 * through a locale cached under a mutex.
 */
#include "kit/core/helpers/LocalCalendar.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <ctime>

#include "kit/platform/Mutex.h"

namespace sorven {

namespace {

std::optional<std::tm> localFields(LocalCalendar::Date date) {
    // Rounds down rather than toward zero, so half a second before 1970 becomes second -1, the
    // second that contains it.
    const std::time_t seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
    std::tm fields{};
    if (!localtime_r(&seconds, &fields)) return std::nullopt;
    return fields;
}

std::optional<LocalCalendar::Date> midnight(int year, int month, int day) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_isdst = -1;  // let the zone's rules decide
    errno = 0;
    const std::time_t seconds = std::mktime(&fields);
    // -1 is also the valid time one second before the epoch, so only errno, cleared above, tells a
    // failure apart.
    if (seconds == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    return LocalCalendar::Date(std::chrono::seconds(seconds));
}

// The locale named by the environment for dates, re-read when it changes.
locale_t timeLocale() {
    static Mutex mutex;
    static std::string name SORVEN_GUARDED_BY(mutex);
    static locale_t locale SORVEN_GUARDED_BY(mutex){};
    const char* env = nullptr;
    for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
        env = std::getenv(variable);
        if (env && *env) break;
    }
    const std::string wanted = env ? env : "";
    MutexLock lock(mutex);
    if (locale && wanted == name) return locale;
    locale_t fresh = newlocale(LC_TIME_MASK, wanted.c_str(), locale_t{});
    // A name without an installed locale falls back to C; the wanted name is still recorded, so
    // the lookup is not repeated until the environment changes.
    if (!fresh) fresh = newlocale(LC_TIME_MASK, "C", locale_t{});
    // The previous locale is kept alive: a caller on another thread may be
    // reading a name from it.
    locale = fresh;
    name = wanted;
    return locale;
}

}  // namespace

std::optional<LocalCalendar::Day> LocalCalendar::day(Date date) {
    const auto fields = localFields(date);
    if (!fields) return std::nullopt;
    return Day{fields->tm_year + 1900, fields->tm_mon + 1, fields->tm_mday};
}

std::optional<LocalCalendar::Date> LocalCalendar::startOfDay(Date date) { return startOfDay(date, 0); }

std::optional<LocalCalendar::Date> LocalCalendar::startOfDay(Date date, int days) {
    const auto d = day(date);
    if (!d) return std::nullopt;
    // The day may leave its month: 3 March minus 7 gives day -4, which mktime resolves to 24
    // February in a common year.
    return midnight(d->year, d->month, d->day + days);
}

std::optional<LocalCalendar::Date> LocalCalendar::startOfDay(int year, int month, int day) {
    return midnight(year, month, day);
}

std::string LocalCalendar::monthName(int month) {
    if (month < 1 || month > 12) return {};
    const locale_t locale = timeLocale();
    if (!locale) return {};
    return nl_langinfo_l(static_cast<nl_item>(MON_1 + month - 1), locale);
}

}  // namespace sorven
