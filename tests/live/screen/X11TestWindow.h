// A tiny X client for the screen tests: maps one titled window of a solid
// colour on the private test server, with an owner (its _NET_WM_PID and
// WM_CLASS), closes it on demand or at the end, and opens it again under
// the same id.
#pragma once

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <utility>

namespace sorven::test {

class X11TestWindow {
public:
    X11TestWindow(const std::string& title, int width, int height, std::uint32_t rgb, int x = 10, int y = 10)
        : title_(title), width_(width), height_(height), x_(x), y_(y) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        create(xcb_generate_id(connection_), rgb);
    }
    ~X11TestWindow() {
        close();
        if (connection_) xcb_disconnect(connection_);
    }
    X11TestWindow(const X11TestWindow&) = delete;
    X11TestWindow& operator=(const X11TestWindow&) = delete;

    bool isValid() const { return id_ != 0; }
    std::uint32_t id() const { return id_; }
    void close() {
        if (!id_) return;
        xcb_destroy_window(connection_, id_);
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        closedId_ = std::exchange(id_, 0);
    }
    // Opens a new window of the same title, size and place, in `rgb`, under
    // the id of the one it closed (closing it first when it is open), as X
    // gives a program started again the id its last run had. The id is
    // asked for, not left to chance: a client names its windows itself,
    // with any id of its own range that no resource of it holds, and the
    // closed window's no longer is.
    void openAgain(std::uint32_t rgb) {
        close();
        if (closedId_) create(closedId_, rgb);
    }
    void setTitle(const std::string& title) {
        setText("_NET_WM_NAME", "UTF8_STRING", title);
        xcb_flush(connection_);
    }

private:
    void create(std::uint32_t id, std::uint32_t rgb) {
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const std::uint32_t values[] = {rgb};
        auto* error = xcb_request_check(
            connection_,
            xcb_create_window_checked(connection_, XCB_COPY_FROM_PARENT, id, screen->root,
                                      static_cast<std::int16_t>(x_), static_cast<std::int16_t>(y_),
                                      static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_), 0,
                                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values));
        if (error) {
            free(error);
            return;
        }
        id_ = id;
        setText("_NET_WM_NAME", "UTF8_STRING", title_);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(title_.size()), title_.data());
        const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id_, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                            &pid);
        static const char wmClass[] = "screentest\0ScreenTest";
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof(wmClass), wmClass);
        xcb_map_window(connection_, id_);
        // A round trip: the window is viewable once this returns.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    std::uint32_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::string(name).size()), name),
            nullptr);
        std::uint32_t value = reply ? reply->atom : 0;
        free(reply);
        return value;
    }
    void setText(const char* property, const char* type, const std::string& text) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id_, atom(property), atom(type), 8,
                            static_cast<std::uint32_t>(text.size()), text.data());
    }

    std::string title_;
    int width_ = 0, height_ = 0, x_ = 0, y_ = 0;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t id_ = 0;
    std::uint32_t closedId_ = 0;
};

}  // namespace sorven::test
