// The logging facade's handler seam: where a record goes once the facade
// accepted it. Handlers have a minimum level; the facade drops what is below.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace sorven {

enum class LogHandlerLevel { debug = 0, info = 1, warning = 2, error = 3 };

using LogMetadata = std::map<std::string, std::string>;

struct LogRecord {
    LogHandlerLevel level;
    std::string message;
    LogMetadata metadata;  // the call's entries; the handler adds its own
    std::string source;    // the caller's file name
    std::string file;      // where the facade was called from
    std::string function;
    unsigned line = 0;
};

class LogHandler {
public:
    virtual ~LogHandler() = default;
    virtual LogHandlerLevel minimumLevel() const { return LogHandlerLevel::info; }
    virtual void log(const LogRecord& record) = 0;
};

// The facade's built-in handler: one line per record on standard output.
class StdoutLogHandler final : public LogHandler {
public:
    explicit StdoutLogHandler(std::string label) : label_(std::move(label)) {}
    void log(const LogRecord& record) override;

private:
    std::string label_;
};

}  // namespace sorven
