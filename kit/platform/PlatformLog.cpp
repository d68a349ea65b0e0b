/*
 * Passes each report to the installed sink, or prints it to standard error while there is none.
 */
#include "kit/platform/PlatformLog.h"

#include <atomic>
#include <cstdio>

namespace sorven {

namespace {
std::atomic<PlatformLogSink> gSink{nullptr};
}

void setPlatformLogSink(PlatformLogSink sink) { gSink.store(sink); }

void platformLog(PlatformLogLevel level, const std::string& message, const SourceLocation& where) {
    // Loaded once, so the check and the call use the same pointer.
    if (auto sink = gSink.load()) {
        sink(level, message, where);
        return;
    }
    // In the enum's order: `warning` is 1 and picks names[1].
    static const char* names[] = {"debug", "warning", "error"};
    std::fprintf(stderr, "[%s] %s (%s:%u)\n", names[static_cast<int>(level)], message.c_str(), where.file_name(),
                 where.line());
}

}  // namespace sorven
