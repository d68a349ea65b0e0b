/*
 * Builds a record for each log call, adds the caller's location and the current user id, hands it
 * to the process's one logger and then sends the message to subscribers. Messages from the
 * platform layer take the same path through a sink that setup installs. Setup has to come before
 * the first log call, because that call creates the logger and fixes its handler for good.
 */
#include "kit/core/Log.h"

#include <memory>

#include "kit/core/Constants.h"
#include "kit/core/logging/LoggingSystem.h"
#include "kit/platform/Mutex.h"
#include "kit/platform/Once.h"
#include "kit/platform/PlatformLog.h"
#include "kit/platform/reactive/PassthroughSubject.h"

namespace sorven {

namespace {

Mutex gUserMutex;
std::optional<std::string> gUserID SORVEN_GUARDED_BY(gUserMutex);

PassthroughSubject<Log::Entry>& logSubject() {
    // Allocated once and never freed, so a log call made while the process exits still finds a
    // live subject.
    static auto* subject = new PassthroughSubject<Log::Entry>();
    return *subject;
}

const Logger& logger() {
    // Made on the first call of the process, binding whichever handler factory
    // is installed then; a read before configuration stops the process here.
    static const Logger* instance = LoggingSystem::makeLogger(Log::loggerLabel()).release();
    return *instance;
}

// "kit/core/Log.cpp" becomes "Log.cpp"; a path without a slash is returned whole.
std::string fileName(const char* path) {
    std::string_view p(path);
    auto slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

LogHandlerLevel handlerLevel(Log::Level level) {
    switch (level) {
        case Log::Level::debug: return LogHandlerLevel::debug;
        case Log::Level::warning: return LogHandlerLevel::warning;
        case Log::Level::error: return LogHandlerLevel::error;
    }
    // Reached only by a value outside the enumerators, which is logged as an error.
    return LogHandlerLevel::error;
}

void platformSink(PlatformLogLevel level, const std::string& message, const SourceLocation& where) {
    switch (level) {
        case PlatformLogLevel::debug: Log::debug(message, where); break;
        case PlatformLogLevel::warning: Log::warning(message, false, where); break;
        case PlatformLogLevel::error: Log::error(message, false, where); break;
    }
}

}  // namespace

std::string Log::loggerLabel() { return "co.sorven:" + Constants::conditionalConstants().HostedLogHostname; }

void Log::setup(const std::string& host, HandlerMaker maker) {
    // The factory keeps its own copies of the host and the maker, since it runs after setup has
    // returned, when the logger is first made.
    LoggingSystem::bootstrap([host, maker = std::move(maker)](const std::string& label) -> std::unique_ptr<LogHandler> {
        if (maker) return maker(label, host);
        return std::make_unique<StdoutLogHandler>(label);
    });
    // Comes after the factory is installed, since a forwarded platform message may be the first
    // log call and so create the logger.
    setPlatformLogSink(&platformSink);
}

void Log::debug(std::string_view message, const SourceLocation& where) { write(Level::debug, message, false, where); }
void Log::warning(std::string_view message, bool once, const SourceLocation& where) {
    write(Level::warning, message, once, where);
}
void Log::error(std::string_view message, bool once, const SourceLocation& where) {
    write(Level::error, message, once, where);
}

void Log::updateUserID(std::optional<std::string> userID) {
    MutexLock lock(gUserMutex);
    gUserID = std::move(userID);
}

AnyPublisher<Log::Entry> Log::logs() { return logSubject().eraseToAnyPublisher(); }

void Log::write(Level level, std::string_view message, bool once, const SourceLocation& where) {
    LogRecord record;
    record.level = handlerLevel(level);
    record.message = std::string(message);
    record.metadata["line"] = std::to_string(where.line());
    record.metadata["function"] = where.function_name();
    {
        // The lock covers only the copy of the id. It is released before handlers and subscribers
        // run, so one of them may call updateUserID without deadlocking.
        MutexLock lock(gUserMutex);
        if (gUserID) record.metadata["user-id"] = *gUserID;
    }
    const Logger& log = logger();
    record.source = fileName(where.file_name());
    // The facade sees this function as the call site; the caller's location
    // travels in the metadata and the source.
    const auto self = SourceLocation::current();
    record.file = self.file_name();
    record.function = self.function_name();
    record.line = self.line();

    // The token is made from the message text alone, so equal texts from different places or at
    // different levels share it. Text with a changing value in it gets a new token each time.
    if (once && level != Level::debug)
        sorven::once(SorvenOnceToken::sorven(record.message), [&] { log.log(record); });
    else
        log.log(record);
    // Has to stay last, because the message is moved out of the record here.
    logSubject().send(Entry{level, std::move(record.message)});
}

}  // namespace sorven
