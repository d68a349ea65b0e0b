// The media library: the folder that holds the user's projects, exported
// movies and snapshots. The link managers keep a handle to the process-wide
// library; its folder layout and monitoring live with the library itself.
#pragma once

#include <filesystem>
#include <memory>

namespace sorven {

class MediaLibrary {
public:
    explicit MediaLibrary(std::filesystem::path location) : location_(std::move(location)) {}
    MediaLibrary(const MediaLibrary&) = delete;
    MediaLibrary& operator=(const MediaLibrary&) = delete;

    // The library of this process, made on first use (from any thread) for
    // the folder the `libraryLocation` setting names, and kept until exit.
    // The build constants must be configured first.
    static std::shared_ptr<MediaLibrary> shared();

    const std::filesystem::path& location() const { return location_; }

private:
    std::filesystem::path location_;
};

}  // namespace sorven
