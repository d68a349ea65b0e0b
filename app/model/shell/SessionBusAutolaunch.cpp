/*
 * Judges from two environment values whether a D-Bus client would launch a bus and, if so,
 * overwrites the address variable before one can.
 */
#include "app/model/shell/SessionBusAutolaunch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace sorven::shell {

bool SessionBusAutolaunch::wouldStartABus(const char* busAddress, const char* runtimeDirectory) {
    if (busAddress && *busAddress) return false;
    if (!runtimeDirectory || !*runtimeDirectory) return true;
    // As D-Bus looks there: a socket that belongs to this user.
    struct stat status {};
    const std::string socket = std::string(runtimeDirectory) + "/bus";
    // A missing path, a plain file and another user's socket all answer true.
    return ::stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != ::getuid();
}

bool SessionBusAutolaunch::preventHere() {
    if (!wouldStartABus(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"))) return false;
    // Overwriting (the 1) matters: an address that is set but empty counts as unset above.
    return ::setenv("DBUS_SESSION_BUS_ADDRESS", disabledAddress, 1) == 0;
}

}  // namespace sorven::shell
