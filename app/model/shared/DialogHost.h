// Puts a modal dialog in front of the main window and tells whether it is
// still showing: the presenter keeps the one it showed last and refuses a
// new confirmation while that one is up. Buttons run their action before
// the dialog closes; a dialog closes itself after any button.
//
// Main loop only.
#pragma once

#include <memory>

#include "app/model/uikit/DialogOptions.h"

namespace sorven {

class ShownDialog {
public:
    virtual ~ShownDialog() = default;
    virtual bool isShowing() const = 0;
};

class DialogHost {
public:
    virtual ~DialogHost() = default;
    // Shows at once; never null.
    virtual std::shared_ptr<ShownDialog> show(DialogOptions options) = 0;
};

}  // namespace sorven
