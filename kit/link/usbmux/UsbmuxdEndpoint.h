// Where the USB multiplexing daemon listens. The daemon's socket path is
// fixed system-wide; tests and tools point the process at a daemon of their
// own on a private socket instead.
#pragma once

#include <string>

namespace sorven {

class UsbmuxdEndpoint {
public:
    static constexpr const char* systemPath = "/var/run/usbmuxd";

    // The socket path new daemon sessions connect to.
    static std::string path();
    // Replaces the path for sessions made afterwards; an empty path restores
    // the system's.
    static void setPath(std::string path);
};

}  // namespace sorven
