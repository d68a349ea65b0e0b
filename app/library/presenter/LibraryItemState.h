// What one grid item remembers while the grid shows an entry of its path:
// the upload's progress and outcome and the name typed in the rename
// dialog. The grid keeps one per path across new publications of the
// sections, so a rebuild never loses an upload under way; the upload road
// writes into it and the item's widget redraws on every change.
//
// Main loop only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace sorven::library {

class LibraryItemState {
public:
    explicit LibraryItemState(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    std::optional<int> uploadProgress() const { return uploadProgress_; }
    void setUploadProgress(std::optional<int> percent) {
        uploadProgress_ = percent;
        changed();
    }
    const std::optional<std::string>& uploadedFileURL() const { return uploadedFileURL_; }
    void setUploadedFileURL(std::optional<std::string> url) {
        uploadedFileURL_ = std::move(url);
        changed();
    }
    const std::optional<std::string>& draftFileName() const { return draftFileName_; }
    void setDraftFileName(std::optional<std::string> name) { draftFileName_ = std::move(name); }

    // The widget that shows the state now; replaced when another takes over.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    void changed() {
        if (onChange_) onChange_();
    }

    std::string path_;
    std::optional<int> uploadProgress_;
    std::optional<std::string> uploadedFileURL_;
    std::optional<std::string> draftFileName_;
    std::function<void()> onChange_;
};

}  // namespace sorven::library
