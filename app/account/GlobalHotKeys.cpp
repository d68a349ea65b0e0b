/*
 * Keeps a list of passive X key grabs in step with the shortcut store and turns their events into
 * callbacks. A change in the store runs regrab, which drops the old grabs and reads the whole
 * table again. Key events arrive through a socket notifier and are matched against that same list.
 * Suspension empties the list without closing the connection. Where no display was opened,
 * display_ stays null and the grabbing and reading methods return at once.
 */
#include "app/account/GlobalHotKeys.h"

#include <QGuiApplication>

#include "kit/core/Log.h"
#include "kit/platform/DefaultsStore.h"

// Last: Xlib's macros (None, KeyPress, Bool) would clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace sorven::account {

namespace {

// Grabs another client holds answer BadAccess asynchronously; caught here
// instead of ending the process in Xlib's default handler.
int grabFailures = 0;
// Counts only BadAccess; other errors that arrive while regrab has this handler installed are
// ignored.
int recordGrabError(Display*, XErrorEvent* error) {
    if (error->error_code == BadAccess) ++grabFailures;
    return 0;
}

unsigned xModifiers(DesktopModifiers m) {
    return (m.control ? ControlMask : 0u) | (m.alt ? Mod1Mask : 0u) | (m.shift ? ShiftMask : 0u) |
           (m.super ? Mod4Mask : 0u);
}

// The map holds eight rows of max_keypermod keycodes, and the row index is the modifier's bit.
// With four keys per row, Num Lock at index 16 is in row 4 and gives 1 << 4 = 16. Unused slots
// hold 0, so a missing Num Lock key (keycode 0) must skip the search or it would match them.
unsigned findNumLockMask(Display* display) {
    unsigned mask = 0;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return 0;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    for (int modifier = 0; modifier < 8 && numLock; ++modifier)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[modifier * map->max_keypermod + k] == numLock) mask = 1u << modifier;
    XFreeModifiermap(map);
    return mask;
}

}  // namespace

GlobalHotKeys::GlobalHotKeys(DefaultsStore& store, std::function<void(const std::string&)> pressed, QObject* parent)
    : QObject(parent), store_(store), pressed_(std::move(pressed)) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        Log::warning("Global keyboard shortcuts need X11; this session (" +
                         QGuiApplication::platformName().toStdString() + ") has none",
                     true);
        return;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        Log::warning("Global keyboard shortcuts are off: the X display cannot be opened", true);
        return;
    }
    display_ = display;
    root_ = DefaultRootWindow(display);
    numLockMask_ = findNumLockMask(display);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    notifier_ = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &GlobalHotKeys::readEvents);
    for (const auto& row : shortcuts::rows())
        observers_.insert(store_.observe(shortcuts::keyPrefix + std::string(row.name), [this] { regrab(); }));
    regrab();
}

GlobalHotKeys::~GlobalHotKeys() {
    // Cancelled first, so a store change cannot grab keys again during teardown.
    observers_.cancelAll();
    if (!display_) return;
    ungrabAll();
    // Deleted before the display closes, because it watches that connection's socket.
    delete notifier_;
    XCloseDisplay(static_cast<Display*>(display_));
}

void GlobalHotKeys::suspend() {
    // Calls nest: after two suspends, only the second resume grabs the keys again.
    if (++suspended_ == 1) ungrabAll();
}

void GlobalHotKeys::resume() {
    if (suspended_ > 0 && --suspended_ == 0) regrab();
}

void GlobalHotKeys::ungrabAll() {
    auto* display = static_cast<Display*>(display_);
    if (!display) return;
    const unsigned variants[] = {0u, LockMask, numLockMask_, LockMask | numLockMask_};
    for (const auto& grab : grabs_)
        for (unsigned variant : variants)
            XUngrabKey(display, static_cast<int>(grab.keycode), grab.modifiers | variant, root_);
    // Sends the buffered requests now; until then the server would still hold the grabs.
    XFlush(display);
    grabs_.clear();
    // The release of a held key may not arrive once its grab is gone, and a leftover value would
    // swallow that key's next press.
    heldKeycode_.reset();
}

void GlobalHotKeys::regrab() {
    auto* display = static_cast<Display*>(display_);
    if (!display) return;
    ungrabAll();
    // A change made during suspension is not lost, since the resume that ends it reads the store
    // afresh.
    if (suspended_ > 0) return;
    const unsigned variants[] = {0u, LockMask, numLockMask_, LockMask | numLockMask_};
    // The handler is process-wide, so it is replaced only for this loop and then put back.
    auto* previous = XSetErrorHandler(recordGrabError);
    for (const auto& row : shortcuts::rows()) {
        const auto shortcut = shortcuts::load(store_, row.name);
        if (!shortcut) continue;
        const auto symbol = shortcuts::keySymbol(shortcut->keyCode);
        const KeyCode keycode = symbol ? XKeysymToKeycode(display, *symbol) : 0;
        if (!keycode) {
            Log::warning(std::string("No key on this keyboard for the shortcut of ") + row.name);
            continue;
        }
        Grab grab{row.name, keycode, xModifiers(shortcuts::desktopModifiers(shortcut->modifiers))};
        grabFailures = 0;
        for (unsigned variant : variants)
            XGrabKey(display, keycode, grab.modifiers | variant, root_, False, GrabModeAsync, GrabModeAsync);
        // Waits for the server's replies, so that this row's errors are counted before the check
        // below and before the handler is restored.
        XSync(display, False);
        if (grabFailures > 0)
            Log::warning(std::string("The shortcut of ") + row.name + " is taken by another application");
        // Kept even after a failure, as some of the four variants may have been granted and must
        // be released later.
        grabs_.push_back(std::move(grab));
    }
    XSetErrorHandler(previous);
}

void GlobalHotKeys::readEvents() {
    auto* display = static_cast<Display*>(display_);
    if (!display) return;
    const unsigned relevant = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;
    // Drains the queue: Xlib may already have read several events from the socket, which would
    // then not signal for them again.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyRelease) {
            if (heldKeycode_ == event.xkey.keycode) heldKeycode_.reset();
            continue;
        }
        if (event.type != KeyPress) continue;
        // With detectable auto-repeat a held key repeats its press alone.
        if (heldKeycode_ == event.xkey.keycode) continue;
        heldKeycode_ = event.xkey.keycode;
        for (const auto& grab : grabs_) {
            // Lock bits are masked out. Ctrl with Caps Lock and Num Lock on Mod2 gives state 4 + 2
            // + 16 = 22, which reduces to 4 and matches a plain Ctrl grab.
            if (grab.keycode == event.xkey.keycode && grab.modifiers == (event.xkey.state & relevant)) {
                if (pressed_) pressed_(grab.name);
                break;
            }
        }
    }
}

}  // namespace sorven::account
