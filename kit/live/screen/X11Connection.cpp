/*
 * Asks an X server, over one xcb connection, for its monitors, its top-level windows and their
 * descriptions. The constructor picks the root window that later queries start from, and
 * property() and atom() serve the window queries, with atoms cached by name for the life of the
 * connection. Requests are sent first and their replies collected afterwards where several are
 * needed together. A window may vanish between two requests, so an error reply counts as an absent
 * value, and its error object is freed.
 */
#include "kit/live/screen/X11Connection.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

namespace sorven {

namespace {

// xcb hands out replies allocated with malloc, so they must be released with free and not with
// delete.
template <class T>
struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Titles and class names longer than this are cut: they are labels.
constexpr std::uint32_t maxTextLongs = 1024;
// Property lengths are asked for in 32-bit units, so this allows 16384 window ids, or 65536 bytes.
constexpr std::uint32_t maxClientListLongs = 16384;
constexpr std::size_t maxNameBytes = 256;

// Gives an empty string for a pid that is not positive or whose entry cannot be read, for example
// because the process has ended. The kernel keeps at most 15 characters of the name.
std::string processName(std::int64_t pid) {
    if (pid <= 0) return {};
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

std::shared_ptr<X11Connection> X11Connection::open(const char* displayName, std::string* error) {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(displayName, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (error) {
            const char* name = displayName ? displayName : std::getenv("DISPLAY");
            *error = std::string("cannot connect to the X server ") + (name ? name : "(DISPLAY unset)");
        }
        // xcb reports a failed connect through a connection object in an error state, which still
        // has to be released.
        if (connection) xcb_disconnect(connection);
        return nullptr;
    }
    return std::shared_ptr<X11Connection>(new X11Connection(connection, screenNumber));
}

X11Connection::X11Connection(xcb_connection_t* connection, int screenNumber) : connection_(connection) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The screen number comes from the display name: ":0.1" gives 1, so the iterator moves one
    // step to the second screen.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (it.data) {
        root_ = it.data->root;
        rootWidth_ = it.data->width_in_pixels;
        rootHeight_ = it.data->height_in_pixels;
        rootDepth_ = it.data->root_depth;
    }
}

X11Connection::~X11Connection() { xcb_disconnect(connection_); }

bool X11Connection::isHealthy() const { return xcb_connection_has_error(connection_) == 0; }

// Looks in the cache first and asks the server only for a new name, which costs a round trip. The
// 0 passed to the request makes the server create an atom that does not exist yet.
std::uint32_t X11Connection::atom(std::string_view name) {
    std::string key(name);
    if (auto found = atoms_.find(key); found != atoms_.end()) return found->second;
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(key.size()), key.data());
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    std::uint32_t value = reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
    // A failed request is not cached, so the next call asks again.
    if (value != XCB_ATOM_NONE) atoms_.emplace(std::move(key), value);
    return value;
}

// Returns the raw bytes of a property, cut without notice at maxLongs × 4 bytes. An existing but
// empty property gives an empty vector, not nullopt, and callers that care must test for that.
std::optional<std::vector<std::uint8_t>> X11Connection::property(std::uint32_t window, std::uint32_t name,
                                                                 std::uint32_t type, std::uint32_t maxLongs) {
    if (name == XCB_ATOM_NONE) return std::nullopt;
    auto cookie = xcb_get_property(connection_, 0, window, name, type, 0, maxLongs);
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, &error));
    std::free(error);
    // A reply of type none means that the window has no such property.
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    // On a type mismatch the server sends the real type and no data, which would otherwise pass
    // for an empty value.
    if (type != XCB_GET_PROPERTY_TYPE_ANY && reply->type != type) return std::nullopt;
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    int length = xcb_get_property_value_length(reply.get());
    return std::vector<std::uint8_t>(data, data + std::max(length, 0));
}

std::optional<std::vector<X11Monitor>> X11Connection::monitors(std::string& error) {
    // The last argument asks for active monitors only.
    auto cookie = xcb_randr_get_monitors(connection_, root_, 1);
    xcb_generic_error_t* xerror = nullptr;
    Reply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(connection_, cookie, &xerror));
    if (!reply) {
        error = xerror ? "X error " + std::to_string(xerror->error_code) : std::string("RandR is not available");
        std::free(xerror);
        return std::nullopt;
    }
    std::vector<X11Monitor> result;
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const auto* info = it.data;
        X11Monitor monitor;
        // Pushed once per monitor in step with result, so that names[i] belongs to result[i]
        // below.
        names.push_back(xcb_get_atom_name(connection_, info->name));
        // A monitor without outputs (a virtual one) is named by its name atom.
        monitor.id = info->nOutput > 0 ? xcb_randr_monitor_info_outputs(info)[0] : info->name;
        monitor.x = info->x;
        monitor.y = info->y;
        monitor.width = info->width;
        monitor.height = info->height;
        result.push_back(monitor);
    }
    // Asked all at once above: one round trip for every name.
    for (std::size_t i = 0; i < names.size(); ++i) {
        xcb_generic_error_t* nameError = nullptr;
        Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(connection_, names[i], &nameError));
        std::free(nameError);
        // The monitor stays in the list with its name empty.
        if (!name) continue;
        // The name in the reply is not NUL-terminated, so its length has to be carried along.
        const auto length = std::min<std::size_t>(xcb_get_atom_name_name_length(name.get()), maxNameBytes);
        result[i].name.assign(xcb_get_atom_name_name(name.get()), length);
    }
    return result;
}

// Takes the window manager's client list when the root window has one, even an empty one, and the
// root's direct children otherwise. The order is reversed before each id is described.
std::vector<X11Window> X11Connection::topLevelWindows() {
    std::vector<std::uint32_t> ids;
    if (auto list = property(root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, maxClientListLongs)) {
        // Each id is 4 bytes: 12 bytes give 3 ids, and an incomplete tail is dropped.
        ids.resize(list->size() / 4);
        std::memcpy(ids.data(), list->data(), ids.size() * 4);
    } else {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), &error));
        std::free(error);
        if (tree) {
            const auto* children = xcb_query_tree_children(tree.get());
            ids.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }
    // Both lists run bottom to top.
    std::reverse(ids.begin(), ids.end());
    std::vector<X11Window> windows;
    windows.reserve(ids.size());
    // A window that closed after the list was read has no description and is left out.
    for (auto id : ids)
        if (auto window = describe(id)) windows.push_back(std::move(*window));
    return windows;
}

// Viewable is stricter than mapped: every ancestor must be mapped too. A window that does not
// exist gives an error reply and so false.
bool X11Connection::isViewable(std::uint32_t window) {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), &error));
    std::free(error);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<X11Window> X11Connection::describe(std::uint32_t id) {
    // Ask everything at once, then collect: one round trip per window.
    auto attributesCookie = xcb_get_window_attributes(connection_, id);
    auto geometryCookie = xcb_get_geometry(connection_, id);
    // The position in the geometry reply is relative to the parent, which may be a window
    // manager's frame; translating the window's own 0,0 gives root coordinates.
    auto translateCookie = xcb_translate_coordinates(connection_, id, root_, 0, 0);
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection_, attributesCookie, &error));
    // Resetting the pointer to null keeps a later free from releasing the same error twice.
    std::free(std::exchange(error, nullptr));
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection_, geometryCookie, &error));
    std::free(std::exchange(error, nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(connection_, translateCookie, &error));
    std::free(std::exchange(error, nullptr));
    // One missing reply is enough to treat the window as gone, since a partial record would be of
    // no use.
    if (!attributes || !geometry || !origin) return std::nullopt;

    X11Window window;
    window.id = id;
    window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    window.x = origin->dst_x;
    window.y = origin->dst_y;
    window.width = geometry->width;
    window.height = geometry->height;

    auto utf8 = atom("UTF8_STRING");
    // A missing or empty UTF-8 title falls back to WM_NAME in whatever type it has; its bytes are
    // copied without conversion.
    if (auto name = property(id, atom("_NET_WM_NAME"), utf8, maxTextLongs); name && !name->empty())
        window.title.assign(name->begin(), name->end());
    else if (auto legacy = property(id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, maxTextLongs))
        window.title.assign(legacy->begin(), legacy->end());

    // The pid is kept even when no process name can be read for it; the owner then comes from the
    // window class below.
    if (auto pid = property(id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1); pid && pid->size() >= 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, pid->data(), 4);
        window.ownerPID = value;
        if (auto name = processName(value); !name.empty()) window.owner = name;
    }
    if (!window.owner) {
        // WM_CLASS holds the instance and the class name, each ending in NUL.
        if (auto wmClass = property(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, maxTextLongs)) {
            std::string text(wmClass->begin(), wmClass->end());
            auto split = text.find('\0');
            // For "edit", NUL, "Editor", NUL the split is at 4, the rest is "Editor" with its NUL,
            // and the cut below leaves "Editor". If the class part is empty, the instance name
            // "edit" is used instead.
            std::string className = split == std::string::npos ? text : text.substr(split + 1);
            if (auto end = className.find('\0'); end != std::string::npos) className.resize(end);
            if (className.empty() && split != std::string::npos) className = text.substr(0, split);
            if (!className.empty()) window.owner = className;
        }
    }

    // Override-redirect windows, such as menus and tooltips, bypass the window manager and go to
    // layer 1 whatever type they state.
    if (attributes->override_redirect) {
        window.layer = 1;
    } else if (auto types = property(id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32)) {
        const auto normal = atom("_NET_WM_WINDOW_TYPE_NORMAL");
        const auto dialog = atom("_NET_WM_WINDOW_TYPE_DIALOG");
        std::uint32_t first = 0;
        // Only the first type listed decides. An empty list leaves 0, which counts as a normal
        // window; a type other than normal or dialog gives layer 1.
        if (types->size() >= 4) std::memcpy(&first, types->data(), 4);
        window.layer = (first == normal || first == dialog || first == 0) ? 0 : 1;
    }
    return window;
}

}  // namespace sorven
