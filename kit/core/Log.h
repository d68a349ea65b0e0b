// The one logging entry point of every deliverable. Each call carries the
// caller's line, function and the signed-in user's id as metadata and the
// caller's file name as source; warnings and errors can be logged once per
// process; every call, written or not, is republished on `Log::logs()`.
#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class Log {
public:
    enum class Level { debug, warning, error };
    struct Entry {
        Level level;
        std::string message;
    };

    // Installs the hosted-log handler factory; once per process, after
    // `Constants::configureOnce` and before the first log call.
    static void setup(const std::string& host);

    static void debug(std::string_view message, const std::source_location& where = std::source_location::current());
    static void warning(std::string_view message, bool once = false,
                        const std::source_location& where = std::source_location::current());
    static void error(std::string_view message, bool once = false,
                      const std::source_location& where = std::source_location::current());

    // No value removes the id; an empty text is kept as the id.
    static void updateUserID(std::optional<std::string> userID);

    static AnyPublisher<Entry> logs();

    // The label of the process's logger ("co.sorven:" + HostedLogHostname).
    static std::string loggerLabel();

private:
    static void write(Level level, std::string_view message, bool once, const std::source_location& where);
};

}  // namespace sorven
