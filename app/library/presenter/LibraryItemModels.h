// The display-ready records of the library grid, one per library entry, and
// the section that groups a time period's entries. Plain values: an item's
// identity is its path, so a renamed file is a new item.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorven::library {

// Where an item's picture comes from: an image file as it is, or the frame
// of a movie at `atSeconds`.
struct ThumbnailSource {
    std::string path;
    std::optional<double> atSeconds;
    friend bool operator==(const ThumbnailSource&, const ThumbnailSource&) = default;
};

struct LibraryCollectionViewProjectModel {
    std::string id;
    std::string url;
    std::string titleLabel;
    std::string dateLabel;
    std::string fileSizeLabel;
    friend bool operator==(const LibraryCollectionViewProjectModel&,
                           const LibraryCollectionViewProjectModel&) = default;
};

struct LibraryCollectionViewImageModel {
    std::string id;
    std::string url;
    std::string titleLabel;
    std::string dateLabel;
    std::string fileSizeLabel;
    bool shouldShowUploadButton = false;
    bool shouldEnableUploadButton = true;
    ThumbnailSource image;
    friend bool operator==(const LibraryCollectionViewImageModel&, const LibraryCollectionViewImageModel&) = default;
};

struct LibraryCollectionViewVideoModel {
    std::string id;
    std::string url;
    std::string titleLabel;
    std::string dateLabel;
    std::string fileSizeLabel;
    bool shouldShowUploadButton = false;
    bool shouldEnableUploadButton = false;
    std::optional<std::string> uploadedVideoURL;
    ThumbnailSource image;
    std::string durationLabel;
    friend bool operator==(const LibraryCollectionViewVideoModel&, const LibraryCollectionViewVideoModel&) = default;
};

// One time period; its identity is its title.
struct LibrarySectionModel {
    std::string title;
    std::vector<LibraryCollectionViewProjectModel> projects;
    std::vector<LibraryCollectionViewVideoModel> videos;
    std::vector<LibraryCollectionViewImageModel> images;
    friend bool operator==(const LibrarySectionModel&, const LibrarySectionModel&) = default;
};

}  // namespace sorven::library
