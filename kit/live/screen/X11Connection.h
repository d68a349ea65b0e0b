// One connection to the X server, with what the screen sources need of it:
// the monitors (RandR), the top-level windows a user can pick, and interned
// atoms. Every request is checked on its own reply or error, so a window
// that closes between two requests is an ordinary error for that request,
// never a process exit (xcb has no exiting default handler).
//
// Threads: a connection is used by one queue at a time (xcb itself is
// thread-safe, the atom cache is not). The browser and each capture stream
// own a connection of their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct xcb_connection_t;

namespace sorven {

struct X11Monitor {
    std::uint32_t id = 0;  // the first RandR output of the monitor
    // The monitor's RandR name, as the desktop's display settings show it
    // (the output's name, "screen" on Xvfb); empty when it cannot be read.
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct X11Window {
    std::uint32_t id = 0;
    std::string title;                 // empty without _NET_WM_NAME and WM_NAME
    std::optional<std::string> owner;  // from _NET_WM_PID, else WM_CLASS
    std::optional<std::int64_t> ownerPID;
    int x = 0;  // relative to the root window
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;
    // 0 for normal windows and dialogs; 1 for docks, desktops, menus,
    // tooltips and other override-redirect windows.
    std::int64_t layer = 0;
};

class X11Connection {
public:
    // Nothing (with the reason in `error`) when no server answers on
    // `displayName` (null: $DISPLAY).
    static std::shared_ptr<X11Connection> open(const char* displayName = nullptr, std::string* error = nullptr);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    std::uint32_t root() const { return root_; }
    int rootWidth() const { return rootWidth_; }
    int rootHeight() const { return rootHeight_; }
    int rootDepth() const { return rootDepth_; }
    // False once the server has gone away.
    bool isHealthy() const;

    std::uint32_t atom(std::string_view name);

    // The active monitors in the server's order; nothing, with the reason in
    // `error`, when RandR cannot answer.
    std::optional<std::vector<X11Monitor>> monitors(std::string& error);
    // The top-level client windows: _NET_CLIENT_LIST when a window manager
    // keeps one, else the root's children; front-most first.
    std::vector<X11Window> topLevelWindows();
    // One window's current description; nothing once it has gone.
    std::optional<X11Window> describe(std::uint32_t window);
    // Whether a window of that id exists and shows (one round trip).
    bool isViewable(std::uint32_t window);

private:
    X11Connection(xcb_connection_t* connection, int screenNumber);
    std::optional<std::vector<std::uint8_t>> property(std::uint32_t window, std::uint32_t property, std::uint32_t type,
                                                      std::uint32_t maxLongs);

    xcb_connection_t* connection_;
    std::uint32_t root_ = 0;
    int rootWidth_ = 0;
    int rootHeight_ = 0;
    int rootDepth_ = 0;
    std::unordered_map<std::string, std::uint32_t> atoms_;
};

}  // namespace sorven
