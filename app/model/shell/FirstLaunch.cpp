/*
 * Compares two version strings and a token flag to pick the windows a launch needs.
 */
#include "app/model/shell/FirstLaunch.h"

namespace sorven::shell {

FirstLaunch FirstLaunch::decide(const std::optional<std::string>& lastLaunchedVersion,
                                const std::string& currentVersion, bool hasAccessToken) {
    FirstLaunch outcome;
    // An empty optional differs from every string, so no stored version gives signUp, while "1.0"
    // against "1.1" gives signIn.
    const bool isNew = lastLaunchedVersion != currentVersion;
    if (!isNew) return outcome;
    if (!hasAccessToken) outcome.account = lastLaunchedVersion ? Account::signIn : Account::signUp;
    outcome.checkSystemRequirements = true;
    return outcome;
}

}  // namespace sorven::shell
