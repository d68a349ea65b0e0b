// The support site the help items and the system-requirements dialog link
// to: a setting ("supportSiteURL" in the standard defaults), so a build for
// another site or a test needs no rebuild.
#pragma once

#include <string>

#include "kit/settings/UserDefault.h"

namespace sorven::shell {

struct SupportSite {
    static constexpr const char* defaultAddress = "https://sorven.co";
    static constexpr const char* helpPath = "/support";
    static constexpr const char* systemRequirementsPath = "/support/faqs#system-requirements";

    static UserDefault<std::string>& setting();
    // The setting without a trailing "/", the default when it is empty.
    static std::string address();
};

}  // namespace sorven::shell
