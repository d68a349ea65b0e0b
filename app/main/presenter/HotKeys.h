// The global hot-key facility: a key-down handler per shortcut name. Which
// keys a name is bound to is the user's choice, stored elsewhere; a handler
// runs on key down only, on the main loop, and stays registered for the life
// of the process, so handlers must hold their owner weakly.
#pragma once

#include <functional>
#include <string>

namespace sorven::mainscreen {

class HotKeys {
public:
    virtual ~HotKeys() = default;
    virtual void onKeyDown(const std::string& name, std::function<void()> handler) = 0;
};

}  // namespace sorven::mainscreen
