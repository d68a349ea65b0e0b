/*
 * Holds the process's handler factory behind a mutex and makes loggers from it. Until a bootstrap
 * replaces it, the factory yields standard-output handlers; loggers made before that keep theirs.
 */
#include "kit/core/logging/LoggingSystem.h"

#include <cstdio>
#include <cstdlib>

#include "kit/platform/Mutex.h"

namespace sorven {

namespace {
Mutex gMutex;
bool gBootstrapped SORVEN_GUARDED_BY(gMutex) = false;
LoggingSystem::Factory& factory() {
    // Never deleted, so logging from destructors at process exit still finds it. Callers hold
    // gMutex while using the reference.
    static auto* f =
        new LoggingSystem::Factory([](const std::string& label) { return std::make_unique<StdoutLogHandler>(label); });
    return *f;
}
}  // namespace

void LoggingSystem::bootstrap(Factory f) {
    MutexLock lock(gMutex);
    if (gBootstrapped) {
        std::fputs("Fatal error: the logging system can only be set up once per process\n", stderr);
        std::abort();
    }
    gBootstrapped = true;
    factory() = std::move(f);
}

std::unique_ptr<Logger> LoggingSystem::makeLogger(const std::string& label) {
    Factory f;
    {
        MutexLock lock(gMutex);
        f = factory();
    }
    // Called on a copy with the mutex released, so a factory may itself make loggers without
    // deadlocking.
    return std::make_unique<Logger>(label, f(label));
}

void StdoutLogHandler::log(const LogRecord& record) {
    // Indexed by the level's numeric value, so the order must follow the enum.
    static const char* names[] = {"debug", "info", "warning", "error"};
    std::string meta;
    for (const auto& [k, v] : record.metadata) meta += " " + k + "=" + v;
    std::printf("%s %s [%s]%s %s\n", label_.c_str(), names[static_cast<int>(record.level)], record.source.c_str(),
                meta.c_str(), record.message.c_str());
    std::fflush(stdout);
}

}  // namespace sorven
