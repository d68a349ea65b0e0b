// Which upload control a multimedia item shows: the upload button while the
// video may be uploaded and nothing is under way or done, the progress text
// while an upload runs, and "See on Web" once the video has a page.
#pragma once

#include <optional>
#include <string>

namespace sorven::library {

struct LibraryUploadArea {
    bool uploadButton = false;
    bool progressText = false;
    bool seeOnWebButton = false;
    friend bool operator==(const LibraryUploadArea&, const LibraryUploadArea&) = default;
};

constexpr LibraryUploadArea libraryUploadArea(bool shouldShowUpload, bool isUploading, bool hasUploadedFileURL,
                                              bool hasUploadedVideoURL) {
    return {shouldShowUpload && !isUploading && !hasUploadedFileURL, isUploading && !hasUploadedFileURL,
            (hasUploadedFileURL || hasUploadedVideoURL) && !isUploading};
}

// "Uploading 42%".
inline std::string uploadProgressText(int percent) { return "Uploading " + std::to_string(percent) + "%"; }

}  // namespace sorven::library
