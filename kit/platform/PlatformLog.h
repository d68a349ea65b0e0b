// Logging from below the logging facade: the platform layer cannot depend on
// `Log` (which lives above it), so it reports through a sink that `Log`
// installs at set-up. Until then reports go to standard error.
#pragma once

#include <source_location>
#include <string>

namespace sorven {

enum class PlatformLogLevel { debug, warning, error };

using PlatformLogSink = void (*)(PlatformLogLevel, const std::string& message, const std::source_location& where);

void setPlatformLogSink(PlatformLogSink sink);
void platformLog(PlatformLogLevel level, const std::string& message,
                 const std::source_location& where = std::source_location::current());

}  // namespace sorven
