// The global scene shortcuts on X11: the keys recorded for the twelve names
// are grabbed on the root window over an X connection of this object's own
// (with and without Caps Lock and Num Lock), so they reach the application
// whichever window has the focus; a press calls `pressed` with the name,
// once per press (auto-repeat is ignored). Recorded changes are grabbed at
// once. No KeyPress is ever selected on the root window: without a window
// manager every key would then arrive here.
//
// Without X (Wayland, no display) there are no global shortcuts; that is
// logged once.
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/account/presenter/KeyboardShortcuts.h"
#include "kit/platform/Cancellable.h"

namespace sorven {
class DefaultsStore;
}

namespace sorven::account {

class GlobalHotKeys : public QObject {
    Q_OBJECT
public:
    GlobalHotKeys(DefaultsStore& store, std::function<void(const std::string& name)> pressed,
                  QObject* parent = nullptr);
    ~GlobalHotKeys() override;

    bool isAvailable() const { return display_ != nullptr; }
    // While a recorder listens for a shortcut, the keys it records must
    // reach it rather than the grabs.
    void suspend();
    void resume();

    // Whether a recorder holds the grabs off.
    bool isSuspended() const { return suspended_ > 0; }

private:
    struct Grab {
        std::string name;
        unsigned keycode = 0;
        unsigned modifiers = 0;
    };
    void regrab();
    void ungrabAll();
    void readEvents();

    DefaultsStore& store_;
    std::function<void(const std::string&)> pressed_;
    void* display_ = nullptr;
    unsigned long root_ = 0;
    unsigned numLockMask_ = 0;
    QPointer<QSocketNotifier> notifier_;
    std::vector<Grab> grabs_;
    std::optional<unsigned> heldKeycode_;
    int suspended_ = 0;
    CancellableSet observers_;
};

}  // namespace sorven::account
