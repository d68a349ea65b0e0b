// A notice a panel asks the canvas to show: its title and the name of its
// icon ("Icon-Canvas-No-Screen", ...). The canvas decides how long it stays.
#pragma once

#include <string>

namespace sorven {

struct ToastNotice {
    std::string title;
    std::string icon;
};

}  // namespace sorven
