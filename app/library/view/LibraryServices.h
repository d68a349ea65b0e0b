// The library module's environment in the application: the media library,
// file signer, account client and sign-in state, the engine's recording and
// project managers, the analytics, and the desktop's dialogs and file
// manager.
//
// GUI thread only; the engine, the services and the events outlive the
// module.
#pragma once

#include <filesystem>
#include <functional>

#include "app/library/view/LibraryWireFrame.h"
#include "app/model/shared/EventSink.h"
#include "kit/wiring/Engine.h"
#include "kit/wiring/ProcessServices.h"

namespace sorven::library {

// `openProject` saves the open project and opens a package (the shell's
// project opener); `showMainWindow` brings the main window forward.
LibraryWireFrame::Environment standardLibraryEnvironment(
    Engine& engine, const ProcessServices& services, EventSink& events,
    std::function<void(const std::filesystem::path&, std::function<void()> opened)> openProject,
    std::function<void()> showMainWindow);

}  // namespace sorven::library
