/*
 * Keeps the given secret and a started flag in one process-wide object; start() does nothing
 * further.
 */
#include "app/shell/CrashReporting.h"

namespace sorven::shell {

CrashReporting& CrashReporting::shared() {
    static auto* reporting = new CrashReporting();
    return *reporting;
}

void CrashReporting::start(const std::string& appSecret) {
    appSecret_ = appSecret;
    started_ = true;
}

}  // namespace sorven::shell
