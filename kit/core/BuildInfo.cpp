/*
 * Returns the version and build number set at compile time.
 */
#include "kit/core/BuildInfo.h"

namespace sorven {

std::string BuildInfo::version() { return SORVEN_VERSION; }
std::string BuildInfo::buildNumber() { return SORVEN_BUILD_NUMBER; }

}  // namespace sorven
