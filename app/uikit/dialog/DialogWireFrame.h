// Builds a dialog: its presenter with the given content, and its view,
// already built and not yet shown. GUI thread only.
#pragma once

#include <memory>

#include "app/model/uikit/DialogOptions.h"
#include "app/uikit/dialog/DialogView.h"

namespace sorven {

class DialogWireFrame {
public:
    static std::shared_ptr<DialogView> createModule(DialogOptions options);

    // An error dialog as every failure the user must see is shown: the
    // short title, the error's text as the message and the single "Ok".
    static std::shared_ptr<DialogView> createError(std::string title, std::string message);
};

}  // namespace sorven
