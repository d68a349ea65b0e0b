/*
 * Builds the text pieces of a log line: names for levels, the header in front, and a printf body
 * with its line feed. Handler levels are first mapped to the log's own levels, whose names the
 * header prints.
 */
#include "app/streamui/model/StreamLogLine.h"

#include <cstdarg>
#include <cstdio>

namespace sorven::streamui {

std::string_view streamLogLevelName(StreamLogLevel level) {
    switch (level) {
        case StreamLogLevel::trace: return "Trace";
        case StreamLogLevel::debug: return "Debug";
        case StreamLogLevel::info: return "Info";
        case StreamLogLevel::warn: return "Warn";
        case StreamLogLevel::error: return "Error";
    }
    return "Info";
}

// No handler level maps to trace; a value outside the enumerators falls through to info.
StreamLogLevel streamLogLevel(LogHandlerLevel level) {
    switch (level) {
        case LogHandlerLevel::debug: return StreamLogLevel::debug;
        case LogHandlerLevel::info: return StreamLogLevel::info;
        case LogHandlerLevel::warning: return StreamLogLevel::warn;
        case LogHandlerLevel::error: return StreamLogLevel::error;
    }
    return StreamLogLevel::info;
}

// Warn, "a/b/C.cpp", 12 and "f" give "[Warn] [C.cpp:12] f > ".
std::string streamLogHeader(StreamLogLevel level, std::string_view filePath, unsigned line, std::string_view function) {
    const auto slash = filePath.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? filePath : filePath.substr(slash + 1);
    std::string out = "[";
    out.append(streamLogLevelName(level)).append("] [").append(file).append(":").append(std::to_string(line));
    out.append("] ").append(function).append(" > ");
    return out;
}

std::string detail::formattedBody(const char* format, ...) {
    char text[streamLogMaxFormatted];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // A negative result means formatting failed, so the buffer is not read. Longer text is cut to
    // 4095 bytes plus the terminator, and the line feed is added after the cut.
    std::string out = written < 0 ? std::string() : std::string(text);
    out += '\n';
    return out;
}

}  // namespace sorven::streamui
