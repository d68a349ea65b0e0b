#include "app/model/uikit/DialogLayout.h"

namespace sorven {

DialogButtonStack dialogButtonStack(std::size_t buttonCount) {
    DialogButtonStack stack;
    stack.vertical = buttonCount > 2;
    stack.buttonWidth = stack.vertical ? 232 : 132;
    return stack;
}

// Written so that NaN fails both comparisons.
bool isAcceptedProgress(double percent) { return percent >= 0 && percent <= 100; }

}  // namespace sorven
