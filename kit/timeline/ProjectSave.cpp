/*
 * Writes one snapshot of a project to disk and settles the file names of its overlay images.
 * `writeProjectSnapshot` first makes sure the package is there, then replaces the project file,
 * then runs the image step in the package's media folder. That step compares files byte by byte
 * and returns renames by index, for the caller to apply to the model. Image errors are only
 * logged, while a project file error is also returned in the outcome.
 */
#include "kit/timeline/ProjectSave.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "kit/core/Log.h"
#include "kit/core/helpers/FileHelpers.h"
#include "kit/core/helpers/NameCounter.h"
#include "kit/timeline/MediaFolder.h"
#include "kit/timeline/ProjectFileWriter.h"
#include "kit/timeline/Timeline.h"

namespace sorven {

namespace {

// The regular files at the top of "Media", by name; nothing when it cannot
// be listed.
std::optional<std::vector<std::filesystem::path>> listMedia(const std::filesystem::path& mediaFolder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    std::filesystem::directory_iterator it(mediaFolder, error);
    if (error) return std::nullopt;
    for (std::filesystem::directory_iterator end; it != end; it.increment(error)) {
        if (error) return std::nullopt;
        std::error_code statusError;
        if (it->symlink_status(statusError).type() == std::filesystem::file_type::regular) files.push_back(it->path());
    }
    // A failed `increment` turns the iterator into the end one, so the loop simply stops; this
    // check keeps a partial listing from passing as complete.
    if (error) return std::nullopt;
    // Directory order is unspecified; sorting makes the choice among identical files repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

bool sameFileContents(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Recordings are gigabytes: the sizes settle most comparisons unread.
    const auto sizeA = fileSize(a);
    const auto sizeB = fileSize(b);
    if (!sizeA || !sizeB || *sizeA != *sizeB) return false;
    std::ifstream inA(a, std::ios::binary);
    std::ifstream inB(b, std::ios::binary);
    if (!inA || !inB) return false;
    std::array<char, 64 * 1024> bufferA{};
    std::array<char, 64 * 1024> bufferB{};
    // Two files of 100,000 bytes take two rounds: 65,536 bytes, then 34,464. The short second read
    // sets the end and fail flags, but its bytes are still compared before the loop tests the
    // streams.
    while (inA && inB) {
        inA.read(bufferA.data(), bufferA.size());
        inB.read(bufferB.data(), bufferB.size());
        const auto count = inA.gcount();
        if (count != inB.gcount()) return false;
        if (!std::equal(bufferA.begin(), bufferA.begin() + count, bufferB.begin())) return false;
    }
    // A normal end of file sets the fail flag too, so only `bad`, a real read error, may turn the
    // answer to false here.
    return !inA.bad() && !inB.bad();
}

std::vector<ImageRename> placeOverlayImages(const std::filesystem::path& mediaFolder,
                                            const std::vector<std::optional<std::string>>& imageNames) {
    std::vector<ImageRename> renames;
    if (imageNames.empty()) return renames;
    // "Media" only, inside a package that is there: never the package again.
    if (!directoryExists(mediaFolder) && ::mkdir(mediaFolder.c_str(), 0755) != 0 && errno != EEXIST) {
        Log::error("Could not make " + fileURLString(mediaFolder) + " for the overlay images: " + std::strerror(errno));
        return renames;
    }
    for (std::size_t index = 0; index < imageNames.size(); ++index) {
        const auto source = resolveMediaName(mediaFolder, imageNames[index]);
        if (!source || !regularFileBelow(mediaFolder, *source)) continue;
        auto destination = mediaFolder / source->filename();
        if (fileExists(destination)) {
            // Listed afresh for each image, so that a copy made earlier in this loop is found by a
            // later image with the same contents.
            auto listing = listMedia(mediaFolder);
            // "Media" cannot be listed: the remaining overlays keep their names.
            if (!listing) {
                Log::error("Could not list " + fileURLString(mediaFolder) + " to compare overlay images");
                break;
            }
            // For a top-level image the listing holds the image itself. If `b.png` has the bytes
            // of `a.png`, `a.png` sorts first and the overlay is pointed at it; a `b.png` without
            // a twin matches itself and needs no rename.
            auto same = std::find_if(listing->begin(), listing->end(), [&](const std::filesystem::path& candidate) {
                return sameFileContents(*source, candidate);
            });
            if (same != listing->end()) {
                if (same->filename().string() != *imageNames[index])
                    renames.push_back({index, same->filename().string()});
                continue;
            }
            // The name is taken by different contents: `sub/a.png` must not overwrite another
            // `a.png`, so its copy gets a new name.
            destination = sameOrIncremented(destination, IncrementerMode::suffix);
        }
        renames.push_back({index, destination.filename().string()});
        std::error_code error;
        std::filesystem::copy_file(*source, destination, error);
        if (error) Log::error("Error copying image to " + fileURLString(destination) + " " + error.message());
    }
    return renames;
}

ProjectSaveOutcome writeProjectSnapshot(const ProjectSnapshot& snapshot) {
    ProjectSaveOutcome outcome;
    const auto& folder = snapshot.folder;
    const auto file = folder / Timeline::projectFileName;
    // A new project's folder does not exist before its first save: it is
    // made before its date is touched.
    const auto missing =
        snapshot.mayMakeFolder ? ProjectFileWriter::MissingPackage::make : ProjectFileWriter::MissingPackage::fail;
    if ((outcome.writeError = ProjectFileWriter::preparePackage(folder, missing, snapshot.newPackageRefused))) {
        Log::error("Error saving project to " + fileURLString(file) + " " + outcome.writeError.message());
        return outcome;
    }
    updateModificationDate(folder, std::chrono::system_clock::now());
    Log::debug("Saving timeline to " + fileURLString(file) + " (clips: " + std::to_string(snapshot.clipCount) +
               ", scenes: " + std::to_string(snapshot.sceneCount) + ")");
    // `fail` even for a new project: the folder exists by now, and one that vanishes after the
    // check above is not made again.
    outcome.writeError = ProjectFileWriter::write(folder, snapshot.bytes, ProjectFileWriter::MissingPackage::fail);
    if (outcome.writeError)
        Log::error("Error saving project to " + fileURLString(file) + " " + outcome.writeError.message());
    // Runs after a failed write too, so the outcome can hold an error and renames together.
    outcome.renames = placeOverlayImages(folder / Timeline::mediaPathComponent, snapshot.imageNames);
    return outcome;
}

}  // namespace sorven
