// The library module's environment in the application: the process's media
// library, file signer, account client and sign-in state, recording and
// project managers, and the desktop's dialogs and file manager.
//
// GUI thread only.
#pragma once

#include <filesystem>
#include <functional>

#include "app/library/view/LibraryWireFrame.h"

namespace sorven::library {

// `openProject` saves the open project and opens a package (the shell's
// project opener); `showMainWindow` brings the main window forward.
LibraryWireFrame::Environment standardLibraryEnvironment(
    std::function<void(const std::filesystem::path&, std::function<void()> opened)> openProject,
    std::function<void()> showMainWindow);

}  // namespace sorven::library
