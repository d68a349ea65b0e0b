// Keeps the application from starting a session bus of its own. Without one,
// the first use of the session bus (the toolkit's menu-bar probe, the
// keychain's) would have D-Bus start one on demand, `dbus-launch` and a
// `dbus-daemon`, which outlive the application. Where no bus address is
// given and no bus of this user listens at $XDG_RUNTIME_DIR/bus (the two
// places a bus is looked for before one is started), the address is set to
// D-Bus's "disabled:", which every client library reads as "there is no
// session bus". A bus that exists is used as before.
//
// Before the toolkit's application object and any other thread: it sets a
// variable of the process's environment.
#pragma once

#include <optional>
#include <string>

namespace sorven::shell {

struct SessionBusAutolaunch {
    static constexpr const char* disabledAddress = "disabled:";

    // Whether a client given these (null or empty: unset) would start a bus.
    static bool wouldStartABus(const char* busAddress, const char* runtimeDirectory);
    // Sets DBUS_SESSION_BUS_ADDRESS to `disabledAddress` when this process
    // would start a bus; true when it did.
    static bool preventHere();
};

}  // namespace sorven::shell
