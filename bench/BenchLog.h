// Log lines of a benchmark program on standard error: the benchmark library
// writes its results (JSON with --benchmark_format=json) to standard output,
// and a warning from another thread must never land in the middle of them.
// `configureBenchOnce()` configures the constants and the log, once per
// process, before the first log line.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "kit/core/Constants.h"
#include "kit/core/EnvironmentConstants.h"
#include "kit/core/Log.h"

namespace sorven::bench {

class StderrLogHandler final : public LogHandler {
public:
    void log(const LogRecord& record) override {
        static const char* names[] = {"debug", "info", "warning", "error"};
        std::fprintf(stderr, "%s [%s] %s\n", names[static_cast<int>(record.level)], record.source.c_str(),
                     record.message.c_str());
    }
};

inline void configureBenchOnce() {
    static const bool done = [] {
        static EnvironmentConstants constants;
        Constants::configureOnce(constants);
        Log::setup("bench",
                   [](const std::string&, const std::string&) { return std::make_unique<StderrLogHandler>(); });
        return true;
    }();
    (void)done;
}

}  // namespace sorven::bench
