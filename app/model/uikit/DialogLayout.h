// The fixed rules of a dialog's look that do not need the toolkit: how its
// buttons are stacked and sized, and which progress values it accepts.
#pragma once

#include <cstddef>

namespace sorven {

struct DialogButtonStack {
    // More than two buttons stack vertically, fewer sit side by side.
    bool vertical = false;
    double buttonWidth = 132;
    double buttonHeight = 32;
    double cornerRadius = 4;
};

DialogButtonStack dialogButtonStack(std::size_t buttonCount);

// 0 to 100 inclusive; anything else (NaN included) leaves the bar alone.
bool isAcceptedProgress(double percent);

}  // namespace sorven
