// The workspace port on the Linux desktop: the file manager's D-Bus
// interface (org.freedesktop.FileManager1.ShowItems) selects a file in its
// folder; without a file manager that answers, the folder itself is opened.
// Files and pages open with the desktop's default handlers; without one, the
// user is told so, with the path or address (DesktopOpener.h).
//
// GUI thread only; the D-Bus call never blocks it.
#pragma once

#include "app/library/presenter/Workspace.h"

namespace sorven::library {

class DesktopWorkspace final : public Workspace {
public:
    void revealInFileManager(const std::filesystem::path& path) override;
    void open(const std::string& url) override;
};

}  // namespace sorven::library
