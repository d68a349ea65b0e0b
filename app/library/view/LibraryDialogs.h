// The dialog port of the library screen over the dialog module: each dialog
// is titled for the window manager and shown at once.
//
// GUI thread only.
#pragma once

#include "app/model/shared/DialogHost.h"

namespace sorven::library {

class LibraryDialogs final : public DialogHost {
public:
    std::shared_ptr<ShownDialog> show(DialogOptions options) override;
};

}  // namespace sorven::library
