// The process-wide logging facade: one handler factory installed once, and
// loggers that bind the factory in force when they are made.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kit/core/logging/LogHandler.h"

namespace sorven {

class Logger {
public:
    Logger(std::string label, std::unique_ptr<LogHandler> handler)
        : label_(std::move(label)), handler_(std::move(handler)) {}
    const std::string& label() const { return label_; }
    void log(const LogRecord& record) const {
        if (record.level >= handler_->minimumLevel()) handler_->log(record);
    }
    LogHandler& handler() const { return *handler_; }

private:
    std::string label_;
    std::unique_ptr<LogHandler> handler_;
};

class LoggingSystem {
public:
    using Factory = std::function<std::unique_ptr<LogHandler>(const std::string& label)>;
    // A second bootstrap is a programming error and stops the process.
    static void bootstrap(Factory factory);
    static std::unique_ptr<Logger> makeLogger(const std::string& label);
};

}  // namespace sorven
