#include "app/model/uikit/ClockFormat.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>

#include <memory>

namespace sorven {

bool uses24HourClock(const std::string& locale) {
    const icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status) || !generator) return true;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("j"), status);
    if (U_FAILURE(status) || pattern.isEmpty()) return true;
    // A day period is written as 'a' (AM/PM) or, in some locales, as 'b' or
    // 'B' ("in the morning"); text in quotes is literal and does not count.
    bool inQuotes = false;
    for (int32_t i = 0; i < pattern.length(); ++i) {
        const char16_t c = pattern.charAt(i);
        if (c == u'\'')
            inQuotes = !inQuotes;
        else if (!inQuotes && (c == u'a' || c == u'b' || c == u'B'))
            return false;
    }
    return true;
}

}  // namespace sorven
