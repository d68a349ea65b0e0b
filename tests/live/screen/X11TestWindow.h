// A tiny X client for the screen tests: maps one titled window of a solid
// colour on the private test server, with an owner (its _NET_WM_PID and
// WM_CLASS), and closes it on demand or at the end.
#pragma once

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <string>

namespace sorven::test {

class X11TestWindow {
public:
    X11TestWindow(const std::string& title, int width, int height, std::uint32_t rgb, int x = 10, int y = 10) {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        id_ = xcb_generate_id(connection_);
        const std::uint32_t values[] = {rgb};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id_, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL, values);
        setText("_NET_WM_NAME", "UTF8_STRING", title);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(title.size()), title.data());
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
        id_ = 0;
    }
    void setTitle(const std::string& title) {
        setText("_NET_WM_NAME", "UTF8_STRING", title);
        xcb_flush(connection_);
    }

private:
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

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t id_ = 0;
};

}  // namespace sorven::test
