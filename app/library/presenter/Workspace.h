// The desktop's file manager and default handlers, as the library uses them:
// showing a file selected in its folder, and opening a file or a web page
// with the application the user chose for it. Fire and forget.
//
// Main loop only.
#pragma once

#include <filesystem>
#include <string>

namespace sorven::library {

class Workspace {
public:
    virtual ~Workspace() = default;
    virtual void revealInFileManager(const std::filesystem::path& path) = 0;
    // A "file://" or web URL.
    virtual void open(const std::string& url) = 0;
};

}  // namespace sorven::library
