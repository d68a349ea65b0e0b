// The requests of the library's grid items. Every item hands each request
// to its delegates in turn (the presenter, then the grid view); each acts on
// those that concern it and ignores the rest.
//
// Main loop only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/library/presenter/LibraryItemState.h"

namespace sorven::library {

class LibraryItemDelegate {
public:
    virtual ~LibraryItemDelegate() = default;
    virtual void openFile(const std::string& path) = 0;
    // Nothing: reveal the library's oldest file, or the library itself.
    virtual void showInFinder(const std::optional<std::string>& path) = 0;
    virtual void deleteItem(const std::string& path) = 0;
    virtual void renameItem(const std::string& title, const std::string& path,
                            const std::shared_ptr<LibraryItemState>& item) = 0;
};

class LibraryMultimediaItemDelegate : public LibraryItemDelegate {
public:
    virtual void openInBrowser(const std::string& url) = 0;
    virtual void uploadVideo(const std::string& path, const std::shared_ptr<LibraryItemState>& item) = 0;
};

}  // namespace sorven::library
