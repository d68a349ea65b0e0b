// The one logging entry point of every deliverable. Each call carries the
// caller's line, function and the signed-in user's id as metadata and the
// caller's file name as source; warnings and errors can be logged once per
// process; every call, written or not, is republished on `Log::logs()`.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/logging/LogHandler.h"
#include "kit/platform/SourceLocation.h"
#include "kit/platform/reactive/AnyPublisher.h"

namespace sorven {

class Log {
public:
    enum class Level { debug, warning, error };
    struct Entry {
        Level level;
        std::string message;
    };

    // Makes the handler of the process's logger from its label and the
    // deliverable's host name.
    using HandlerMaker = std::function<std::unique_ptr<LogHandler>(const std::string& label, const std::string& host)>;

    // Installs the handler factory; once per process, after
    // `Constants::configureOnce` and before the first log call. The
    // application passes the hosted-log handler (kit/core/hostedlog); without
    // a maker records go to standard output, which is what the plug-ins and
    // their hosts use (they link no HTTP client).
    static void setup(const std::string& host, HandlerMaker maker = nullptr);

    static void debug(std::string_view message, const SourceLocation& where = SourceLocation::current());
    static void warning(std::string_view message, bool once = false,
                        const SourceLocation& where = SourceLocation::current());
    static void error(std::string_view message, bool once = false,
                      const SourceLocation& where = SourceLocation::current());

    // No value removes the id; an empty text is kept as the id.
    static void updateUserID(std::optional<std::string> userID);

    static AnyPublisher<Entry> logs();

    // The label of the process's logger ("co.sorven:" + HostedLogHostname).
    static std::string loggerLabel();

private:
    static void write(Level level, std::string_view message, bool once, const SourceLocation& where);
};

}  // namespace sorven
