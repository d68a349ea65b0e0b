// Logging from below the logging facade: the platform layer cannot depend on
// `Log` (which lives above it), so it reports through a sink that `Log`
// installs at set-up. Until then reports go to standard error.
#pragma once

#include <string>

#include "kit/platform/SourceLocation.h"

namespace sorven {

enum class PlatformLogLevel { debug, warning, error };

using PlatformLogSink = void (*)(PlatformLogLevel, const std::string& message, const SourceLocation& where);

void setPlatformLogSink(PlatformLogSink sink);
void platformLog(PlatformLogLevel level, const std::string& message,
                 const SourceLocation& where = SourceLocation::current());

}  // namespace sorven
