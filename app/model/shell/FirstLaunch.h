// What the first launch of a version shows: the account window (on its
// sign-up page when no version was ever launched) unless a token is stored,
// and the system-requirements check. A version is new when the stored one
// differs from the running one; no stored version counts as different.
#pragma once

#include <optional>
#include <string>

namespace sorven::shell {

struct FirstLaunch {
    enum class Account { none, signIn, signUp };

    Account account = Account::none;
    bool checkSystemRequirements = false;

    static FirstLaunch decide(const std::optional<std::string>& lastLaunchedVersion, const std::string& currentVersion,
                              bool hasAccessToken);

    bool operator==(const FirstLaunch&) const = default;
};

}  // namespace sorven::shell
