// The dialog port of the library screen over the dialog module: each dialog
// is titled for the window manager and shown at once.
//
// GUI thread only.
#pragma once

#include "app/model/shared/DialogPresenter.h"

namespace sorven::library {

class LibraryDialogs final : public mainscreen::DialogPresenter {
public:
    std::shared_ptr<mainscreen::ShownDialog> show(DialogOptions options) override;
};

}  // namespace sorven::library
