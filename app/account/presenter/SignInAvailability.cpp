/*
 * Decides whether the sign-in window may open and gives the text to show when it may not. The rule
 * itself works on two plain flags; a second function reads them from the process's effective user
 * and environment.
 */
#include "app/account/presenter/SignInAvailability.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace sorven::account {

std::optional<std::string> SignInAvailability::unavailableReason(bool runningAsRoot, bool webSandboxDisabled) {
    if (runningAsRoot && !webSandboxDisabled) return std::string(runningAsRootMessage);
    return std::nullopt;
}

std::optional<std::string> SignInAvailability::unavailableReasonHere() {
    const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // The first variable counts by being set, whatever its value; the second must contain the
    // switch.
    const bool sandboxOff = std::getenv("QTWEBENGINE_DISABLE_SANDBOX") != nullptr ||
                            (flags && std::string_view(flags).find("--no-sandbox") != std::string_view::npos);
    return unavailableReason(::geteuid() == 0, sandboxOff);
}

}  // namespace sorven::account
