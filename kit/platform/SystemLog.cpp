/*
 * Sends warnings to syslog through a copy, since a string_view need not be null-terminated.
 */
#include "kit/platform/SystemLog.h"

#include <syslog.h>

#include <string>

namespace sorven {

void SystemLog::warning(std::string_view message) {
    std::string text(message);
    syslog(LOG_USER | LOG_WARNING, "%s", text.c_str());
}

}  // namespace sorven
