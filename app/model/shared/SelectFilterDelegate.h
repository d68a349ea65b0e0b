// What the filter drawer asks of the main presenter: the look picked for
// the current scene, and that its close button was clicked. Main loop.
#pragma once

#include "kit/scenes/Theme.h"

namespace sorven {

class SelectFilterDelegate {
public:
    virtual ~SelectFilterDelegate() = default;
    virtual void selectTheme(const Theme& theme) = 0;
    virtual void filterDrawerDidClose() = 0;
};

}  // namespace sorven
