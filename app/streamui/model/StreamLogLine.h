// One line of the streaming log as the sheet shows it: a header
// "[Level] [file:line] function > " and a body ending in a line feed. The
// body is either values joined with nothing between them, or one of our own
// printf formats with one argument: a format can only be a literal of this
// program, so text from outside (a server's, FFmpeg's) is never a format.
// Pure text work, any thread.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "kit/core/logging/LogHandler.h"

namespace sorven::streamui {

enum class StreamLogLevel { trace, debug, info, warn, error };

std::string_view streamLogLevelName(StreamLogLevel level);
StreamLogLevel streamLogLevel(LogHandlerLevel level);

// The lines a log view keeps; older ones are dropped, so an entry costs the
// same however long the broadcast has run.
inline constexpr int streamLogMaxLines = 2000;
// A formatted body is cut to this many bytes.
inline constexpr std::size_t streamLogMaxFormatted = 4096;

// The header; the file is shown as the text after its last "/".
std::string streamLogHeader(StreamLogLevel level, std::string_view filePath, unsigned line, std::string_view function);

// The values' text forms joined with nothing between them, then "\n";
// flags read "true"/"false".
template <class... Values>
std::string streamLogBody(const Values&... values) {
    std::ostringstream out;
    out << std::boolalpha;
    (out << ... << values);
    out << '\n';
    return out.str();
}

// A printf format that only a literal of this program can be.
class StreamLogFormat {
public:
    consteval StreamLogFormat(const char* text) : text_(text) {}
    const char* text() const { return text_; }

private:
    const char* text_;
};

namespace detail {
// Reached only through StreamLogFormat, whose text is a literal.
std::string formattedBody(const char* format, ...);
}  // namespace detail

template <class Argument>
std::string streamLogBodyFormatted(StreamLogFormat format, Argument argument) {
    static_assert(std::is_arithmetic_v<Argument> || std::is_same_v<std::decay_t<Argument>, const char*>,
                  "one number or C string per format");
    return detail::formattedBody(format.text(), argument);
}

}  // namespace sorven::streamui
