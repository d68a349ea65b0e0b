// One save of the open project, split where it crosses threads: the
// snapshot (encoded bytes and the overlays' image names) is taken on the
// main loop, the file work runs on the timeline manager's save queue and
// touches no model object, and the image renames it decides go back to the
// main loop to be applied there.
//
// The image step puts every overlay image into the top level of "Media":
// an image already there is pointed at the first file of "Media" (by name)
// with identical contents, so duplicates share one name; one below a
// sub-folder is copied up under a free name. Names that do not stay inside
// "Media" are skipped, so nothing outside the package is read or copied.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace sorven {

class Timeline;

struct ProjectSnapshot {
    std::filesystem::path folder;
    // A new project's first save makes its folder; no other save does.
    bool mayMakeFolder = false;
    // Why the folder may not be made where it goes now (ProjectContext).
    std::function<std::error_code(const std::filesystem::path&)> newPackageRefused;
    std::string bytes;
    std::size_t clipCount = 0;
    std::size_t sceneCount = 0;
    // Of every image overlay, scenes in order, each scene's in drawing order.
    std::vector<std::optional<std::string>> imageNames;
};

struct ImageRename {
    std::size_t index;  // into ProjectSnapshot::imageNames
    std::string name;
};

struct ProjectSaveOutcome {
    // Set when "proj.data" was not replaced.
    std::error_code writeError;
    std::vector<ImageRename> renames;
};

// On the save queue. A package folder that is gone is not made again: the
// save fails (ProjectSaveError) and writes nothing, images included.
ProjectSaveOutcome writeProjectSnapshot(const ProjectSnapshot& snapshot);

// The renames the image step makes for these names (writes copies into
// `mediaFolder` as it goes). Stops early when "Media" cannot be listed.
std::vector<ImageRename> placeOverlayImages(const std::filesystem::path& mediaFolder,
                                            const std::vector<std::optional<std::string>>& imageNames);

// Whether two files hold the same bytes: sizes first, then contents.
bool sameFileContents(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace sorven
