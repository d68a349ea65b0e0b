// Log records on standard error, so standard output carries only the tool's
// JSON lines.
#pragma once

#include <cstdio>

#include "kit/core/logging/LogHandler.h"

namespace sorven::tools {

class StderrLogHandler final : public LogHandler {
public:
    StderrLogHandler(std::string label, LogHandlerLevel level) : label_(std::move(label)), level_(level) {}
    LogHandlerLevel minimumLevel() const override { return level_; }
    void log(const LogRecord& record) override {
        static const char* names[] = {"debug", "info", "warning", "error"};
        // The record's own line is where the facade was called from; the
        // caller's travels in the metadata.
        auto line = record.metadata.find("line");
        std::fprintf(stderr, "%s %s [%s:%s] %s\n", label_.c_str(), names[static_cast<int>(record.level)],
                     record.source.c_str(), line == record.metadata.end() ? "?" : line->second.c_str(),
                     record.message.c_str());
    }

private:
    std::string label_;
    LogHandlerLevel level_;
};

}  // namespace sorven::tools
