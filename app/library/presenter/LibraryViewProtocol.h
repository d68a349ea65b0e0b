// What the library's presenter asks of its window, and what the interactor
// reports to the presenter.
//
// Main loop only.
#pragma once

#include <memory>
#include <string>

#include "app/library/presenter/LibraryItemState.h"

namespace sorven::library {

class LibraryViewProtocol {
public:
    virtual ~LibraryViewProtocol() = default;
    virtual void showMainWindow() = 0;
    virtual void showUploadFailedDialog(const std::string& path, const std::shared_ptr<LibraryItemState>& item) = 0;
    virtual void showRenameFailedDialog() = 0;
};

class LibraryInteractorOutputProtocol {
public:
    virtual ~LibraryInteractorOutputProtocol() = default;
    virtual void uploadProgressChanged(const std::shared_ptr<LibraryItemState>& item, int percent) = 0;
    virtual void uploadSucceeded(const std::shared_ptr<LibraryItemState>& item, const std::string& url) = 0;
    virtual void uploadFailed(const std::string& path, const std::shared_ptr<LibraryItemState>& item) = 0;
    virtual void projectOpened() = 0;
    virtual void renameFailed() = 0;
};

}  // namespace sorven::library
