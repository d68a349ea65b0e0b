// Whether the sign-in window can open in this process. Its web view ends the
// whole process when it starts as the root user with its sandbox on, so as
// root the window stays closed unless the sandbox was turned off on purpose;
// the user who asks for it is told why instead.
#pragma once

#include <optional>
#include <string>

namespace sorven::account {

struct SignInAvailability {
    static constexpr const char* unavailableTitle = "Log in is not available";
    static constexpr const char* runningAsRootMessage =
        "Sorven is running as the root user, and the sign-in page cannot open for root. "
        "Start Sorven as your own user to log in or register.";

    // Why the window cannot open, or nothing when it can.
    static std::optional<std::string> unavailableReason(bool runningAsRoot, bool webSandboxDisabled);
    // The same for this process: its effective user and the web engine's
    // sandbox variables.
    static std::optional<std::string> unavailableReasonHere();
};

}  // namespace sorven::account
