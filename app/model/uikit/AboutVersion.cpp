/*
 * Joins version and build number as given; an empty build would read "Version 1.2 ()".
 */
#include "app/model/uikit/AboutVersion.h"

#include "kit/core/BuildInfo.h"

namespace sorven {

std::string AboutVersion::line(std::string_view version, std::string_view build) {
    std::string text = "Version ";
    text.append(version);
    text.append(" (");
    text.append(build);
    text.append(")");
    return text;
}

std::string AboutVersion::current() { return line(BuildInfo::version(), BuildInfo::buildNumber()); }

}  // namespace sorven
