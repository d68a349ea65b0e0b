/*
 * Reads the support address from a setting made on first use and trims it so that a path beginning
 * with "/" can follow.
 */
#include "app/model/shell/SupportSite.h"

#include "kit/settings/StandardDefaults.h"

namespace sorven::shell {

UserDefault<std::string>& SupportSite::setting() {
    static auto* setting =
        new UserDefault<std::string>("supportSiteURL", std::string(defaultAddress), standardDefaults());
    return *setting;
}

std::string SupportSite::address() {
    std::string site = setting().wrappedValue().value_or("");
    while (!site.empty() && site.back() == '/') site.pop_back();
    // A setting of just "/" is trimmed to nothing and gives the default too.
    return site.empty() ? defaultAddress : site;
}

}  // namespace sorven::shell
